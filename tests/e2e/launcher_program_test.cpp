// The desktop host's command line, run as a child process the way a shell runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/BrokenPipe.h"
#include "support/ChildProcess.h"
#include "support/ReadFile.h"
#include "support/Xvfb.h"

namespace lk {
namespace {

const std::string kLauncher = std::string(LK_BUILD_DIR) + "/src/launcher";

// A limit that is not a number is a bad option (exit 2), never a run without a limit.
TEST(LauncherProgram, LimitsThatAreNotNumbersAreBadOptions) {
  const std::vector<std::vector<std::string>> cases = {
      {"--frames", "abc"}, {"--frames", "12x"},   {"--frames", "-3"},  {"--frames", ""},
      {"--seconds", "abc"}, {"--seconds", "inf"}, {"--seconds", "-1"}, {"--seconds", "1e999"},
  };
  for (const auto& args : cases) {
    auto run = test::runProgram(kLauncher, args);
    ASSERT_TRUE(run.exited) << args[0] << " " << args[1] << ": signal " << run.signal;
    EXPECT_EQ(run.exitCode, 2) << args[0] << " " << args[1];
    EXPECT_NE(run.err.find("launcher: " + args[0] + " needs a"), std::string::npos) << run.err;
  }
}

// An input script that is not a readable regular file is a bad option, not an empty script
// played to the end; a script's control bytes reach the error lines escaped.
TEST(LauncherProgram, InputScriptsThatCannotBePlayedAreRefusedAndTheirBytesEscaped) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "lk-program-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  fs::create_directories(dir / "scripts");
  std::ofstream(dir / "bad-line.txt") << "wait 1\n\x1b[2Jklick\x07\n";
  std::ofstream(dir / "bad-path.txt") << "tap nowhere\x1b[2J\x07\n";
  struct Case {
    fs::path script;
    int exitCode;
    std::string said;  // on stderr for a bad option, on stdout for a failed command
  };
  const Case cases[] = {
      {dir / "scripts", 2,
       "launcher: " + (dir / "scripts").string() + ": a folder, not an input script"},
      {"/dev/null", 2, "launcher: /dev/null: not a regular file"},
      {dir / "missing.txt", 2, "launcher: " + (dir / "missing.txt").string() + ": no such file"},
      {dir / "bad-line.txt", 2, "line 2: unknown command \"\\x1b[2Jklick\\x07\""},
      {dir / "bad-path.txt", 1, "input line 1: no node at nowhere\\x1b[2J\\x07"},
  };
  for (const auto& c : cases) {
    auto run = test::runProgram(kLauncher, {"--input", c.script.string(), "--writable",
                                            (dir / "writable").string(), "--frames", "600"});
    ASSERT_TRUE(run.exited) << c.script << ": signal " << run.signal;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.script;
    const std::string& said = c.exitCode == 2 ? run.err : run.out;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.script << ":\n" << said;
    EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("\x1b[2J"), std::string::npos) << c.script;
  }
  fs::remove_all(dir);
}

namespace fs = std::filesystem;
using namespace std::chrono;

// A folder of the test's own, removed at its end.
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "lk-program-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Waits until `pred` holds, at most `ms` of real time.
  static bool waitFor(const std::function<bool()>& pred, int ms) {
    const auto deadline = steady_clock::now() + milliseconds(ms);
    while (steady_clock::now() < deadline) {
      if (pred()) return true;
      std::this_thread::sleep_for(microseconds(200));
    }
    return pred();
  }
  fs::path dir;
};

// The signals the process catches with a handler of its own ("SigCgt:") or ignores
// ("SigIgn:"), from /proc/PID/status.
bool inSignalSet(pid_t pid, const std::string& set, int sig) {
  std::istringstream status(test::readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind(set, 0) == 0)
      return (std::stoull(line.substr(set.size()), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}
bool catches(pid_t pid, int sig) { return inSignalSet(pid, "SigCgt:", sig); }
bool ignores(pid_t pid, int sig) { return inSignalSet(pid, "SigIgn:", sig); }

// The sanitizer's settings for a child with a window: the X11 libraries SDL loads leak a
// little at exit, so the leak check is off there, as for the window tests.
std::string withoutLeakCheck() {
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string v = inherited ? inherited : "";
  return "ASAN_OPTIONS=" + v + (v.empty() ? "" : ":") + "detect_leaks=0";
}

// A TERM in the first moments of a run ends it the way a later one does, and so does a HUP
// (the terminal the launcher runs in closed): the loop stops, the orderly end runs (it alone
// prints how many pictures were written) and the exit code is 0, never the signal's own end.
// Loading the program and its shared libraries comes before any code of the program can run,
// so a signal then ends it as it would any program; the moments are counted from the first
// one at which the process catches the signal, as soon as its own code runs, and go on
// through the set-up, the entry and the first frames, headless and in a window. The launcher
// runs in a group of its own with every signal at its default, as a shell starts it.
TEST_F(ProgramRun, ATermOrAHupInTheFirstMomentsEndsTheRunCleanly) {
  struct Moment {
    int afterMs;
    bool window;
  };
  const Moment moments[] = {{0, false},   {1, false}, {3, false}, {10, false}, {30, false},
                            {100, false}, {0, true},  {5, true},  {30, true},  {150, true}};
  std::unique_ptr<test::Xvfb> xvfb;
  for (const int sig : {SIGTERM, SIGHUP})
    for (const auto& m : moments) {
      const std::string name = std::string(sig == SIGTERM ? "term-" : "hup-") +
                               (m.window ? "window-" : "headless-") + std::to_string(m.afterMs);
      SCOPED_TRACE(name);
      std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy"};
      std::vector<std::string> argv = {kLauncher,
                                       "--writable",
                                       (dir / name).string(),
                                       "--screenshot",
                                       (dir / (name + "-shots")).string(),
                                       "--seconds",
                                       "60"};
      if (m.window) {
        if (!xvfb) xvfb = std::make_unique<test::Xvfb>();
        ASSERT_TRUE(xvfb->ok()) << xvfb->error();
        env.insert(env.end(),
                   {"DISPLAY=" + xvfb->display(), "SDL_VIDEODRIVER=x11", withoutLeakCheck()});
        argv.push_back("--window");
      }
      test::SpawnedProgram child(argv, test::environmentWith(env), dir / (name + ".out"),
                                 dir / (name + ".err"), test::ProcessGroup::Own);
      ASSERT_TRUE(child.started());
      ASSERT_TRUE(waitFor([&] { return child.pid() > 0 && catches(child.pid(), sig); }, 20'000))
          << "never caught the signal";
      if (m.afterMs > 0) std::this_thread::sleep_for(milliseconds(m.afterMs));
      child.signal(sig);
      ASSERT_TRUE(child.waitForEnd(seconds(30))) << "the signal did not end the run";
      const std::string err = child.err();
      EXPECT_TRUE(child.end()->exited) << "ended by signal " << child.end()->signal << "\n" << err;
      EXPECT_EQ(child.end()->exitCode, 0) << err;
      EXPECT_NE(child.out().find("pictures of the screens in"), std::string::npos)
          << "no orderly end\n"
          << child.out().substr(0, 2000) << err;
    }
}

// A launcher started with HUP ignored (`nohup`) was asked to outlive its terminal: HUP stays
// ignored, and a TERM still ends the run cleanly.
TEST_F(ProgramRun, AHupIgnoredFromTheStartStaysIgnored) {
  test::SpawnedProgram child({"/usr/bin/nohup", kLauncher, "--writable", (dir / "w").string(),
                              "--screenshot", (dir / "shots").string(), "--seconds", "60"},
                             test::environmentWith({}), dir / "out.txt", dir / "err.txt",
                             test::ProcessGroup::Own);
  ASSERT_TRUE(child.started());
  // nohup becomes the launcher; its own code runs once it catches TERM.
  ASSERT_TRUE(waitFor([&] { return child.pid() > 0 && catches(child.pid(), SIGTERM); }, 20'000))
      << "never caught TERM";
  EXPECT_TRUE(ignores(child.pid(), SIGHUP));
  EXPECT_FALSE(catches(child.pid(), SIGHUP));
  child.signal(SIGHUP);
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForEnd(seconds(30))) << "a TERM did not end the run";
  EXPECT_TRUE(child.end()->exited) << "ended by signal " << child.end()->signal;
  EXPECT_EQ(child.end()->exitCode, 0) << child.err();
  EXPECT_NE(child.out().find("pictures of the screens in"), std::string::npos)
      << "no orderly end\n"
      << child.out().substr(0, 2000);
}

// A TERM while the start-up still waits for one of its files (here the simulated host's
// description, a pipe the test writes only after the signal) ends the run once the start-up
// has gone on: the loop ends before its first frame, through the orderly end, exit 0.
TEST_F(ProgramRun, ATermWhileTheStartUpReadsItsFilesEndsTheRunBeforeItsFirstFrame) {
  lk::ignoreBrokenPipe();  // a writer to a pipe whose reader was killed gets EPIPE
  const fs::path hostFile = dir / "host.json";
  ASSERT_EQ(::mkfifo(hostFile.c_str(), 0600), 0);
  test::SpawnedProgram child(
      {kLauncher, "--platform", "android", "--host-file", hostFile.string(), "--writable",
       (dir / "writable").string(), "--screenshot", (dir / "shots").string(), "--seconds", "60"},
      test::environmentWith({}), dir / "out.txt", dir / "err.txt");
  ASSERT_TRUE(child.started());
  // A pipe opens for writing without waiting once its reader has it open: the launcher is
  // then in the read of its host description.
  int fd = -1;
  ASSERT_TRUE(
      waitFor([&] { return (fd = ::open(hostFile.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 20'000))
      << "the launcher never opened its host description";
  child.signal(SIGTERM);
  const std::string host = test::readFile(fs::path(LK_SOURCE_DIR) / "samples/host/android.json");
  ASSERT_FALSE(host.empty());
  const ssize_t written = ::write(fd, host.data(), host.size());
  ::close(fd);
  ASSERT_TRUE(child.waitForEnd(seconds(30))) << "a TERM did not end the run";
  const std::string err = child.err();
  EXPECT_EQ(written, static_cast<ssize_t>(host.size())) << "the launcher was gone before the read";
  EXPECT_TRUE(child.end()->exited) << "ended by signal " << child.end()->signal << "\n" << err;
  EXPECT_EQ(child.end()->exitCode, 0) << err;
  EXPECT_NE(child.out().find("launcher: 0 pictures of the screens in"), std::string::npos)
      << "frames ran after the TERM, or no orderly end\n"
      << child.out().substr(0, 2000) << err;
}

// Without a sound card a window run says in one line that sound is off, and why; ALSA's own
// lines (eight of them for a missing card) do not reach the terminal. ALSA is asked for a card
// that no machine has, so the run is the same with or without a sound card.
TEST_F(ProgramRun, WithoutASoundCardOneLineSaysSoundIsOff) {
  test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  test::SpawnedProgram child(
      {kLauncher, "--window", "--writable", (dir / "writable").string(), "--frames", "30"},
      test::environmentWith({"DISPLAY=" + xvfb.display(), "SDL_VIDEODRIVER=x11",
                             "SDL_AUDIODRIVER=alsa", "ALSA_CARD=lk_no_such_card",
                             withoutLeakCheck()}),
      dir / "out.txt", dir / "err.txt");
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.waitForEnd(seconds(60)));
  EXPECT_EQ(child.end()->exitCode, 0);
  const std::string err = child.err();
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  std::istringstream lines(err);
  int soundLines = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.find("sound") != std::string::npos) {
      ++soundLines;
      EXPECT_EQ(line.rfind("launcher: sound is off", 0), 0u) << line;
      EXPECT_NE(line.find("lk_no_such_card"), std::string::npos)
          << "the cause is not named: " << line;
    }
  EXPECT_EQ(soundLines, 1) << err;
}

// --help says what a TERM, a HUP or Ctrl-C does, from when on, and its paragraphs are filled
// lines of at most 90 columns: no line of a paragraph but its last ends short.
TEST(LauncherProgram, HelpSaysWhatATermDoesInFilledParagraphs) {
  auto run = test::runProgram(kLauncher, {"--help"});
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
  // The text as one line, wherever its lines were broken.
  std::string prose = run.out;
  std::replace(prose.begin(), prose.end(), '\n', ' ');
  for (const char* said : {"A TERM signal, a HUP (the terminal closed) or Ctrl-C ends the run "
                           "cleanly from the first instruction of the program's own code on",
                           "Only in the first milliseconds, while the system still loads the "
                           "program and its libraries, does such a signal end it at once"})
    EXPECT_NE(prose.find(said), std::string::npos) << run.out;
  std::vector<std::vector<std::string>> paragraphs(1);
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) {
    EXPECT_LE(line.size(), 90u) << line;
    if (line.empty()) {
      paragraphs.emplace_back();
    } else if (line[0] != ' ') {  // the option list's lines are a table, not prose
      paragraphs.back().push_back(line);
    }
  }
  bool exitCodes = false;
  for (const auto& p : paragraphs) {
    if (p.empty()) continue;
    exitCodes = exitCodes || p.front().rfind("Exit code:", 0) == 0;
    for (size_t i = 0; i + 1 < p.size(); ++i)
      EXPECT_GE(p[i].size(), 60u) << "a short line inside a paragraph: \"" << p[i] << "\"";
  }
  EXPECT_TRUE(exitCodes) << run.out;
}

}  // namespace
}  // namespace lk
