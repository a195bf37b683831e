// A kill during the launcher package update: the launcher runs as a child process against
// the dev server on loopback, is killed (SIGKILL) at points spread over the update, and the
// next start on the same files must finish or start the update over and show the login
// screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "devserver/lib/DevServer.h"
#include "pack/lib/PackTree.h"
#include "support/ChildProcess.h"
#include "support/ReadFile.h"

namespace lk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr const char* kPackage = "com.test.kill";

using test::readFile;

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "lk-kill-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    work = tmpl;
    fs::copy(fs::path(LK_ASSETS_DIR), work / "res", fs::copy_options::recursive);
    fs::create_directories(work / "files");
    devserver::DevServerConfig c;
    c.staticRoot = (work / "files").string();
    server = std::make_unique<devserver::DevServer>(c);
    ASSERT_TRUE(server->start());
    const std::string files = server->baseUrl() + "/files/";
    server->setNavigation(kPackage, {{"login_ip", "127.0.0.1"}, {"port", 9000},
                                     {"login_download_url", files}, {"login_version", "1.0.1"},
                                     {"default_language", 1}, {"language", "en"}});
    std::ofstream(work / "res/src/bootstrap/src/BuildConfig.json")
        << nlohmann::json{{"PKG_NAME", kPackage}, {"DomainUrl", server->baseUrl() + "/nav/"}}.dump();
    auto r = pack::packModule({(work / "res/src/launcherkit").string(), (work / "files").string(),
                               "launcherkit", "1.0.1", files, std::nullopt});
    ASSERT_TRUE(r.ok) << r.error;
  }
  void TearDown() override {
    server->stop();
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  // The launcher with this process's environment; what it writes to standard error is
  // thrown away.
  std::unique_ptr<test::SpawnedProgram> launch(const fs::path& writable, const fs::path& out) {
    return std::make_unique<test::SpawnedProgram>(
        std::vector<std::string>{std::string(LK_BUILD_DIR) + "/src/launcher", "--resources",
                                 (work / "res").string(), "--writable", writable.string(),
                                 "--print-scene", "--seconds", "20"},
        test::environmentWith({}), out, "/dev/null");
  }
  // Waits until `pred` holds, at most `ms` of real time.
  static bool waitFor(const std::function<bool()>& pred, int ms) {
    const auto deadline = steady_clock::now() + milliseconds(ms);
    while (steady_clock::now() < deadline) {
      if (pred()) return true;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return pred();
  }

  fs::path work;
  std::unique_ptr<devserver::DevServer> server;
};

TEST_F(KillTest, TheNextStartAfterAKillDuringTheUpdateShowsTheLoginScreen) {
  // Each file of the server takes 80 ms, so the update takes well over half a second; the
  // kills fall before anything is recorded, while the archive lies in the temporary
  // folder, and in the second phase after the first was recorded.
  for (int killAfterMs : {150, 300, 500}) {
    SCOPED_TRACE("killed " + std::to_string(killAfterMs) + " ms into the update");
    const fs::path writable = work / ("writable-" + std::to_string(killAfterMs));
    server->setStaticDelay(80);
    const int before = server->staticRequests();
    {
      auto child = launch(writable, work / "first.out");
      ASSERT_TRUE(child->started());
      ASSERT_TRUE(waitFor([&] { return server->staticRequests() > before; }, 10000))
          << "the update never began";
      std::this_thread::sleep_for(milliseconds(killAfterMs));
      child->stop(SIGKILL);
    }
    EXPECT_NE(readFile(work / "first.out").find("LoadingLayer"), std::string::npos);

    server->setStaticDelay(0);
    const fs::path out = work / "second.out";
    auto child = launch(writable, out);
    ASSERT_TRUE(child->started());
    EXPECT_TRUE(waitFor([&] { return readFile(out).find("LoginLayer \"LoginLayer\"") != std::string::npos; },
                        15000))
        << readFile(out).substr(0, 4000);
    child->stop(SIGTERM);
    auto record = nlohmann::json::parse(readFile(writable / "hotfix.json"), nullptr, false);
    ASSERT_TRUE(record.is_object());
    EXPECT_EQ(record["launcherkit"].value("is_checked_md5", false), true);
    EXPECT_TRUE(fs::exists(writable / "download/src/launcherkit/src/base/client_login.cat"));
  }
}

}  // namespace
}  // namespace lk
