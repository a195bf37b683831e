// The switch of a storage folder to a new version: whole or not at all, whatever step a kill
// or a failure stops it at; a folder that becomes a file and a file that becomes a folder;
// and a child process killed at random points of a switch of 3,000 files.
#include "platform/assets/AssetInstall.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "HotUpdateSupport.h"

namespace lk::assets {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // stored path -> content

// Every regular file below `root` (links and other kinds show as "<other>").
Files snapshot(const std::string& root) {
  Files out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink() || (!it->is_regular_file() && !it->is_directory()))
      out[rel] = "<other>";
    else if (it->is_regular_file())
      out[rel] = *readWholeFile(it->path().string());
  }
  return out;
}

// Two versions of a module and the plan that switches the first to the second.
struct Versions {
  Files v1, v2;  // the whole storage folder before and after, manifest included
  InstallPlan plan;
};

// v1 -> v2: a folder becomes a file ("a/x", and "c" whose files all go), a file becomes a
// folder ("f"), a file changes, a file is new in a new folder, one stays; "keep/me.txt" is
// not listed by either manifest (a nested module's tree, say) and must stay as it is.
Versions makeVersions(const std::string& dir, size_t manyFiles = 0) {
  Versions v;
  Files listed1 = {{"a/x/1.txt", "one"}, {"a/x/2.txt", "two"}, {"b.txt", "b1"},
                   {"c/d.txt", "d"},     {"f", "file f"},       {"same.txt", "same"}};
  Files listed2 = {{"a/x", "now a file"}, {"b.txt", "b2"},     {"c", "c is a file"},
                   {"f/g.txt", "in f"},   {"n/m/new.txt", "new"}, {"same.txt", "same"}};
  for (size_t i = 0; i < manyFiles; ++i) {
    const std::string p = "many/d" + std::to_string(i % 30) + "/f" + std::to_string(i);
    listed1[p] = "old " + std::to_string(i);
    listed2[p] = "new " + std::to_string(i);
  }
  v.plan.storage = dir + "mod/";
  v.plan.temp = dir + "mod_temp/";
  v.plan.manifestText = R"({"version":"2"})";
  v.v1 = listed1;
  v.v1["project.manifest"] = R"({"version":"1"})";
  v.v1["keep/me.txt"] = "not ours";
  v.v2 = listed2;
  v.v2["project.manifest"] = v.plan.manifestText;
  v.v2["keep/me.txt"] = "not ours";
  removePath(dir + "mod");
  removePath(dir + "mod_temp");
  removePath(dir + "mod_old");
  removePath(dir + "journal");
  for (const auto& [p, c] : v.v1) EXPECT_TRUE(writeWholeFile(v.plan.storage + p, c));
  for (const auto& [p, c] : listed2) {
    auto old = listed1.find(p);
    if (old != listed1.end() && old->second == c) continue;
    v.plan.place.push_back(p);
    EXPECT_TRUE(writeWholeFile(v.plan.temp + p, c));
  }
  for (const auto& [p, c] : listed1)
    if (!listed2.count(p)) v.plan.remove.push_back(p);
  return v;
}

class AssetInstall : public ::testing::Test {
 protected:
  void TearDown() override {
    setInstallStepLimitForTesting(-1);
    setWriteFailureForTesting({});
  }
  std::string journal() const { return tmp / "journal/mod.journal"; }
  // The storage folder holds one version whole, and nothing of the switch is left.
  void expectWhole(const Versions& v, const std::string& context) {
    Files now = snapshot(v.plan.storage);
    EXPECT_TRUE(now == v.v1 || now == v.v2) << context << ": a mixed module";
    EXPECT_FALSE(fs::exists(journal())) << context;
    EXPECT_FALSE(fs::exists(tmp / "mod_old")) << context;
  }
  test::TempDir tmp;
};

TEST_F(AssetInstall, SwitchesFoldersAndFilesOfTheSameName) {
  Versions v = makeVersions(tmp.path());
  EXPECT_EQ(installPlan(v.plan, journal()), "");
  EXPECT_EQ(snapshot(v.plan.storage), v.v2);
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_FALSE(fs::exists(tmp / "mod_old"));
  EXPECT_FALSE(fs::exists(tmp / "mod_temp"));
}

TEST_F(AssetInstall, CutAtEveryStepTheNextStartFindsOneVersionWhole) {
  // A cut leaves the folders as a kill at that point would; the next start recovers, and may
  // itself be cut at any of its own steps before a later start recovers again. With the new
  // files at hand the recovery finishes the switch; without them (the temporary folder lost)
  // it undoes it.
  for (bool lost : {false, true}) {
    for (long cut = 0;; ++cut) {
      const std::string context = (lost ? "lost, cut at " : "cut at ") + std::to_string(cut);
      Versions v = makeVersions(tmp.path());
      setInstallStepLimitForTesting(cut);
      const std::string error = installPlan(v.plan, journal());
      if (error.empty()) {
        EXPECT_EQ(snapshot(v.plan.storage), v.v2);
        break;
      }
      ASSERT_EQ(error, "cut short") << context;
      if (cut == 0) {
        // Before the journal: nothing has changed.
        EXPECT_FALSE(fs::exists(journal()));
        EXPECT_EQ(snapshot(v.plan.storage), v.v1);
        continue;
      }
      ASSERT_TRUE(fs::exists(journal())) << context;
      if (lost) removePath(v.plan.temp + "project.manifest.new");
      for (long again : {0L, 1L, 3L, 7L}) {
        setInstallStepLimitForTesting(again);
        recoverInstall(journal());
      }
      setInstallStepLimitForTesting(-1);
      const std::string line = recoverInstall(journal());
      EXPECT_EQ(recoverInstall(journal()), "") << context;
      expectWhole(v, context);
      const Files now = snapshot(v.plan.storage);
      // Lost new files can only be undone; a switch whose commit was reached is finished.
      if (lost && now != v.v2) {
        EXPECT_EQ(now, v.v1) << context;
      } else {
        EXPECT_EQ(now, v.v2) << context;
      }
      ASSERT_LT(cut, 200) << "the switch never ends";
    }
  }
}

TEST_F(AssetInstall, FailureMidwayPutsTheOldVersionBackAndKeepsTheDownload) {
  Versions v = makeVersions(tmp.path());
  // The move of one new file into place fails (a full disk, a permission).
  const std::string target = v.plan.storage + "n/m/new.txt";
  setWriteFailureForTesting([target](const std::string& p) { return p == target; });
  const std::string error = installPlan(v.plan, journal());
  EXPECT_EQ(error, "cannot move n/m/new.txt into place");
  EXPECT_EQ(snapshot(v.plan.storage), v.v1);
  EXPECT_FALSE(fs::exists(journal()));
  for (const auto& p : v.plan.place) EXPECT_TRUE(isRegularFile(v.plan.temp + p)) << p;
  // The fault passes: the same plan goes through.
  setWriteFailureForTesting({});
  EXPECT_EQ(installPlan(v.plan, journal()), "");
  EXPECT_EQ(snapshot(v.plan.storage), v.v2);
}

// A link where a file or a folder of the module should be (a changed file, a folder whose
// files go, the folder of a new file): the link itself moves aside and a real file or folder
// takes its place; what the link points to stays exactly as it was. Cut at any step, the
// next start finds one version whole (the old one with its link, or the new one) and the
// outside still untouched.
TEST_F(AssetInstall, ALinkInTheWayIsReplacedAndWhatItPointsToStaysUntouched) {
  struct Case {
    const char* link;     // stored path that becomes a link
    const char* outside;  // what it points to, below tmp/outside/
    Files content;        // what lies there
  };
  const std::vector<Case> cases = {
      {"b.txt", "b.txt", {{"b.txt", "outside b"}}},
      {"a", "a", {{"a/x/1.txt", "outside one"}, {"a/x/2.txt", "outside two"}}},
      {"n", "n", {{"n/other.txt", "outside n"}}},
      {"a/x", "x", {{"x/1.txt", "one"}}},
  };
  for (const auto& c : cases) {
    for (long cut = 0;; ++cut) {
      const std::string context = std::string(c.link) + ", cut at " + std::to_string(cut);
      SCOPED_TRACE(context);
      Versions v = makeVersions(tmp.path());
      const std::string outside = tmp / "outside/";
      removePath(outside);
      for (const auto& [p, text] : c.content) ASSERT_TRUE(writeWholeFile(outside + p, text));
      removePath(v.plan.storage + c.link);
      ASSERT_EQ(::symlink((outside + c.outside).c_str(), (v.plan.storage + c.link).c_str()), 0);
      const Files before = snapshot(v.plan.storage), outsideBefore = snapshot(outside);
      setInstallStepLimitForTesting(cut);
      const std::string error = installPlan(v.plan, journal());
      if (!error.empty()) {
        ASSERT_EQ(error, "cut short");
        for (long again : {0L, 2L}) {
          setInstallStepLimitForTesting(again);
          recoverInstall(journal());
        }
        setInstallStepLimitForTesting(-1);
        recoverInstall(journal());
      }
      EXPECT_EQ(snapshot(outside), outsideBefore) << "nothing written through the link";
      const Files now = snapshot(v.plan.storage);
      EXPECT_TRUE(now == v.v2 || now == before) << "a mixed module";
      EXPECT_FALSE(fs::exists(journal()));
      EXPECT_FALSE(fs::exists(tmp / "mod_old"));
      if (error.empty()) {
        EXPECT_EQ(now, v.v2) << "real files in place of the link";
        break;
      }
      ASSERT_LT(cut, 200) << "the switch never ends";
    }
  }
}

TEST_F(AssetInstall, JournalThatCannotBeUsedIsRemovedAndChangesNothing) {
  Versions v = makeVersions(tmp.path());
  for (const std::string& text :
       {std::string(""), std::string("{\"storage\":"), std::string("[1]"),
        "{\"storage\":\"" + v.plan.storage + "\",\"temp\":\"" + v.plan.temp +
            "\",\"backup\":\"" + tmp.path() + "mod_old/\",\"manifest\":\"x\",\"place\":[\"../"
            "etc\"],\"remove\":[]}"}) {
    ASSERT_TRUE(writeWholeFile(journal(), text));
    EXPECT_NE(recoverInstall(journal()).find("install journal unreadable, removed"),
              std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(journal()));
    EXPECT_EQ(snapshot(v.plan.storage), v.v1);
  }
}

TEST_F(AssetInstall, RecoverInstallsWalksTheJournalFolder) {
  Versions v = makeVersions(tmp.path());
  const std::string folder = tmp / "journals/";
  setInstallStepLimitForTesting(12);
  ASSERT_EQ(installPlan(v.plan, journalPathFor(folder, v.plan.storage)), "cut short");
  auto lines = recoverInstalls(folder);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "finished the interrupted install of " + v.plan.storage);
  EXPECT_EQ(snapshot(v.plan.storage), v.v2);
  EXPECT_TRUE(recoverInstalls(folder).empty());
  EXPECT_TRUE(recoverInstalls(tmp / "none/").empty());
}

TEST_F(AssetInstall, ChildKilledAtRandomPointsOfASwitchOfThreeThousandFiles) {
  // The real thing: a process dies by SIGKILL somewhere in the switch; the next start (here
  // the parent) recovers, and the folder holds one version whole.
  auto runChild = [&](const Versions& v, std::chrono::microseconds killAfter, bool kill) {
    pid_t pid = ::fork();
    if (pid == 0) _exit(installPlan(v.plan, journal()).empty() ? 0 : 1);
    if (kill) {
      std::this_thread::sleep_for(killAfter);
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  };
  // How long a whole switch takes on this machine now, to spread the kills over it.
  Versions calib = makeVersions(tmp.path(), 3000);
  auto t0 = std::chrono::steady_clock::now();
  int status = runChild(calib, {}, false);
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - t0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(snapshot(calib.plan.storage), calib.v2);

  std::mt19937 rng(17);
  std::uniform_int_distribution<long> at(0, whole.count());
  int killedMidway = 0;
  for (int round = 0; round < 5; ++round) {
    Versions v = makeVersions(tmp.path(), 3000);
    status = runChild(v, std::chrono::microseconds(at(rng)), true);
    const bool journalLeft = fs::exists(journal());
    if (WIFSIGNALED(status) && journalLeft) ++killedMidway;
    recoverInstall(journal());
    expectWhole(v, "round " + std::to_string(round));
  }
  // Not asserted: where the kills land depends on the machine; the step test above covers
  // every point deterministically.
  RecordProperty("killed_midway", killedMidway);
}

}  // namespace
}  // namespace lk::assets
