// The demo's window mode (`tools/demo.sh BUILD --window`), run the way a person runs it, on a
// virtual X display of the test's own: an input script stands in for the taps, the sample
// lobby must show in the scene and in the window's picture, and when the run ends (the window
// closed, or Ctrl-C) nothing it started may be left running: not the launcher, the dev server,
// the D-Bus daemon or the keyring daemon.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ReadFile.h"
#include "support/XDisplay.h"
#include "support/Xvfb.h"

namespace lk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

const std::string kDemo = std::string(LK_SOURCE_DIR) + "/tools/demo.sh";

using test::readFile;

// Two loopback ports in a row that nothing listens on, for the dev server and its login
// server, so that the run never meets another demo on the usual ports. They are drawn below
// the range the system hands out for port 0, so another test's server cannot be given one
// of them between this check and the dev server's start.
int freePortPair() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int first = 20000 + static_cast<int>(random() % 10000);
    bool ok = true;
    int fds[2] = {-1, -1};
    for (int i = 0; i < 2 && ok; ++i) {
      fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(first + i));
      ok = fds[i] >= 0 && ::bind(fds[i], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
    if (ok) return first;
  }
  return 0;
}

// The process's state letter from /proc, or nothing when it is gone. A zombie ('Z') has ended.
std::optional<char> processState(pid_t pid, pid_t* group = nullptr) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return std::nullopt;
  // After "pid (name) ": the state, the parent, the process group.
  char state = stat[paren + 2];
  int parent = 0, pgrp = 0;
  if (std::sscanf(stat.c_str() + paren + 3, "%d %d", &parent, &pgrp) != 2) return std::nullopt;
  if (group) *group = pgrp;
  return state;
}

bool running(pid_t pid) {
  auto s = processState(pid);
  return s && *s != 'Z';
}

// Every process still running in the process group, with its command line.
std::vector<std::string> runningInGroup(pid_t pgid) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t group = 0;
    auto s = processState(std::stoi(name), &group);
    if (!s || *s == 'Z' || group != pgid) continue;
    std::string cmd = readFile(e.path() / "cmdline");
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    out.push_back(name + " " + cmd);
  }
  return out;
}

// One run of the demo script in a process group of its own, its output in files.
class DemoRun {
 public:
  // `build` is the build folder the script is given (the demo's pictures go below it).
  // `name` tells the output files of runs that go on at once apart.
  DemoRun(const std::vector<std::string>& args, const std::vector<std::string>& env,
          const fs::path& dir, const fs::path& build = LK_BUILD_DIR,
          const std::string& name = "demo")
      : program_(withScript(build, args), env, dir / (name + ".out"), dir / (name + ".err"),
                 test::ProcessGroup::Own) {}
  // The demo as a person starts it from the tree, `./run demo ARGS...` (which builds the
  // tree's build/ first).
  struct ThroughRun {};
  DemoRun(ThroughRun, const std::vector<std::string>& args, const std::vector<std::string>& env,
          const fs::path& dir)
      : program_(withRun(args), env, dir / "demo.out", dir / "demo.err", test::ProcessGroup::Own) {}
  // A run the test could not end is ended with its group when the script goes; what a run
  // that has ended left behind is ended here.
  ~DemoRun() {
    if (program_.pid() <= 0 && program_.group() > 0 && !runningInGroup(program_.group()).empty())
      program_.signalGroup(SIGKILL);
  }
  void signalScript(int sig) const { program_.signal(sig); }
  bool started() const { return program_.started(); }
  pid_t group() const { return program_.group(); }
  std::string out() const { return program_.out(); }
  std::string err() const { return program_.err(); }
  void signalGroup(int sig) const { program_.signalGroup(sig); }

  // Waits until the output holds `text` (true), or the script has ended or `secs` passed.
  bool waitForOutput(const std::string& text, int secs) {
    const auto deadline = steady_clock::now() + seconds(secs);
    while (steady_clock::now() < deadline) {
      if (out().find(text) != std::string::npos) return true;
      if (ended(0)) return out().find(text) != std::string::npos;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  }
  // Waits at most `secs` for the script's end (then `exitCode()`: -1 for a signal).
  bool ended(int secs) { return program_.waitForEnd(seconds(secs)); }
  int exitCode() const {
    const auto& end = program_.end();
    if (!end) return -2;
    return end->exited ? end->exitCode : -1;
  }

  // The process ids the script reported as started ("== started: ... pid N ...").
  std::vector<pid_t> reportedPids() const {
    std::vector<pid_t> pids;
    const std::string text = out();
    const std::regex line("== started:[^\n]*");
    const std::regex pid("pid ([0-9]+)");
    for (std::sregex_iterator l(text.begin(), text.end(), line), e; l != e; ++l) {
      const std::string s = l->str();
      for (std::sregex_iterator p(s.begin(), s.end(), pid); p != e; ++p)
        pids.push_back(std::stoi((*p)[1].str()));
    }
    return pids;
  }

 private:
  static std::vector<std::string> withScript(const fs::path& build,
                                             const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kDemo, build.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  static std::vector<std::string> withRun(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {std::string(LK_SOURCE_DIR) + "/run", "demo"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  test::SpawnedProgram program_;
};

// The sample lobby's screen: its background fills the window in this colour.
constexpr int kLobbyRed = 24, kLobbyGreen = 60, kLobbyBlue = 40;

class DemoWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "lk-demo-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    fs::create_directories(dir / "tmp");
    port = freePortPair();
    ASSERT_GT(port, 0);
  }
  void TearDown() override {
    run.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void start(const std::vector<std::string>& args, const std::vector<std::string>& changes,
             const fs::path& build = LK_BUILD_DIR) {
    std::vector<std::string> all = changes;
    // The demo's working folder goes below the test's, so the test sees it removed.
    all.push_back("TMPDIR=" + (dir / "tmp").string());
    if (std::none_of(changes.begin(), changes.end(),
                     [](const std::string& c) { return c.rfind("DEMO_PORT", 0) == 0; }))
      all.push_back("DEMO_PORT=" + std::to_string(port));
    run = std::make_unique<DemoRun>(args, test::environmentWith(all), dir, build);
    ASSERT_TRUE(run->started());
  }
  // A build folder of the test's own whose programs are those of the build: the headless
  // demo writes its pictures below the folder it is given, and those of the build stay.
  fs::path buildOfItsOwn() const {
    const fs::path build = dir / "build";
    fs::create_directories(build);
    for (const char* part : {"src", "tools", "samples"})
      if (!fs::exists(build / part))
        fs::create_directory_symlink(fs::path(LK_BUILD_DIR) / part, build / part);
    return build;
  }
  fs::path script(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name) << text;
    return dir / name;
  }
  // Nothing of the run is left: no process of its group, none of the processes it reported,
  // no working folder.
  void expectNothingLeft() {
    auto left = runningInGroup(run->group());
    EXPECT_TRUE(left.empty()) << "left running: " << ::testing::PrintToString(left);
    for (pid_t pid : run->reportedPids()) EXPECT_FALSE(running(pid)) << "pid " << pid;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the demo's working folder is left";
  }
  std::string where() const {
    return "\nstdout tail:\n" + tail(run->out()) + "\nstderr:\n" + run->err();
  }
  static std::string tail(const std::string& s) {
    return s.size() > 3000 ? s.substr(s.size() - 3000) : s;
  }
  // Waits until the window shows the lobby's background over most of it.
  bool windowShowsTheLobby(test::XDisplay& view, int secs) {
    const auto deadline = steady_clock::now() + seconds(secs);
    while (steady_clock::now() < deadline) {
      if (view.shareOfColour(view.findWindow("launcher"), kLobbyRed, kLobbyGreen, kLobbyBlue) > 0.5)
        return true;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
  }

  fs::path dir;
  int port = 0;
  std::unique_ptr<DemoRun> run;
};

// The taps of a person on a fresh install: the language chooser's first entry and its OK.
// The guest login then runs by itself, as on every first start.
const char* kChooserTaps =
    "until LanguageLayer/panel/_lang_btn_ok 40\n"
    "wait 0.6s\n"
    "tap LanguageLayer/panel/list/item\n"
    "tap LanguageLayer/panel/_lang_btn_ok\n";

TEST_F(DemoWindowTest, TheChooserTapReachesTheLobbyAndClosingTheWindowStopsEverything) {
  test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  test::XDisplay view(xvfb.display());
  ASSERT_TRUE(view.ok());
  const auto taps = script("taps.txt", std::string(kChooserTaps) + "until HallLayer 60\n");
  start({"--window", "--", "--input", taps.string(), "--print-scene"},
        {"DISPLAY=" + xvfb.display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"});

  ASSERT_TRUE(run->waitForOutput("input: tap LanguageLayer/panel/_lang_btn_ok", 90)) << where();
  ASSERT_TRUE(run->waitForOutput("Layer \"HallLayer\"", 90)) << where();
  EXPECT_TRUE(run->waitForOutput("Text \"edition\" \"sample lobby, edition 1\"", 5)) << where();
  EXPECT_TRUE(windowShowsTheLobby(view, 20)) << "the window's picture is not the lobby";
  // The guest login was the one the chooser led to: no login box came up on the way.
  EXPECT_EQ(run->out().find("MsgBoxBaseLayer"), std::string::npos);

  view.close(view.findWindow("launcher"));
  ASSERT_TRUE(run->ended(60)) << "the demo went on after its window was closed" << where();
  EXPECT_EQ(run->exitCode(), 0) << where();
  EXPECT_NE(run->out().find("== the launcher exited with 0"), std::string::npos) << where();
  // The launcher, the dev server, the D-Bus daemon and the keyring were all reported.
  EXPECT_EQ(run->reportedPids().size(), 4u) << where();
  expectNothingLeft();
}

TEST_F(DemoWindowTest, ThePopupsRunLogsInWithThePasswordPopupAndCtrlCStopsEverything) {
  test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  test::XDisplay view(xvfb.display());
  ASSERT_TRUE(view.ok());
  // The guest login of the first start is refused by this login server; its box's OK gives
  // the login screen its buttons, and the password popup logs in with the sample account.
  const auto taps = script("taps.txt", std::string(kChooserTaps) +
                                           "until MsgBoxBaseLayer/_lang_btn_ok 30\n"
                                           "tap MsgBoxBaseLayer/_lang_btn_ok\n"
                                           "until LoginLayer/panel/btn_password\n"
                                           "tap LoginLayer/panel/btn_password\n"
                                           "until PasswordLoginLayer/popup/name\n"
                                           "wait 0.6s\n"
                                           "type PasswordLoginLayer/popup/name demo1234\n"
                                           "type PasswordLoginLayer/popup/password demopass1\n"
                                           "tap PasswordLoginLayer/popup/_lang_btn_login\n"
                                           "until HallLayer 60\n");
  start({"--window", "--popups", "--", "--input", taps.string(), "--print-scene"},
        {"DISPLAY=" + xvfb.display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"});

  ASSERT_TRUE(run->waitForOutput("Layer \"HallLayer\"", 120)) << where();
  EXPECT_TRUE(run->waitForOutput("Text \"account\" \"demo1234\"", 5)) << where();
  EXPECT_TRUE(windowShowsTheLobby(view, 20)) << "the window's picture is not the lobby";

  // Ctrl-C in the terminal: SIGINT to the whole group.
  run->signalGroup(SIGINT);
  ASSERT_TRUE(run->ended(60)) << "the demo went on after Ctrl-C" << where();
  EXPECT_EQ(run->exitCode(), 130) << where();
  EXPECT_EQ(run->reportedPids().size(), 4u) << where();
  expectNothingLeft();
}

// A TERM to the script alone (a session's end, `timeout`, `kill` of its pid) ends the run at
// once, with the launcher and its window, not only when the window is closed.
TEST_F(DemoWindowTest, ATermToTheScriptAloneEndsTheRunAtOnce) {
  test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  test::XDisplay view(xvfb.display());
  ASSERT_TRUE(view.ok());
  const auto taps = script("taps.txt", "until LanguageLayer/panel/_lang_btn_ok 40\n");
  start({"--window", "--", "--input", taps.string(), "--print-scene"},
        {"DISPLAY=" + xvfb.display(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=x11"});
  ASSERT_TRUE(run->waitForOutput("Button \"_lang_btn_ok\"", 90)) << where();
  ASSERT_NE(view.findWindow("launcher"), 0u);
  // The chooser is not the lobby: the picture test tells the two apart.
  EXPECT_LT(view.shareOfColour(view.findWindow("launcher"), kLobbyRed, kLobbyGreen, kLobbyBlue),
            0.1);

  run->signalScript(SIGTERM);
  ASSERT_TRUE(run->ended(20)) << "the demo waited for its window to be closed" << where();
  EXPECT_EQ(run->exitCode(), 130) << where();
  EXPECT_EQ(run->reportedPids().size(), 4u) << where();
  expectNothingLeft();
  EXPECT_EQ(view.findWindow("launcher"), 0u) << "the window is still open";
}

// Without a display the demo says so and exits 2: when none is named, before anything is set
// up; when the one named cannot be opened, once the launcher finds that out, stopping what
// was set up.
TEST_F(DemoWindowTest, WithoutADisplayItSaysSoAndExits2) {
  struct Case {
    std::vector<std::string> env;
    const char* said;
    bool setUp;  // whether the set-up ran before the display was found missing
  };
  const Case cases[] = {
      {{"DISPLAY", "WAYLAND_DISPLAY"}, "demo: --window needs a display", false},
      {{"DISPLAY=" + test::unusedDisplayName(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
       "launcher: no display for a window", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    start({"--window"}, c.env);
    ASSERT_TRUE(run->ended(60)) << "the demo ran on without a display" << where();
    EXPECT_EQ(run->exitCode(), 2) << where();
    const std::string err = run->err();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    if (!c.setUp) {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_EQ(run->out(), "");
    } else {
      EXPECT_EQ(run->out().find("== the launcher exited"), std::string::npos) << where();
      EXPECT_EQ(run->reportedPids().size(), 4u) << where();
    }
    expectNothingLeft();
  }
}

// A kill of the script (SIGKILL, which no trap sees) leaves nothing behind either: what it
// started ends by itself within a few seconds, its working folder goes, and the next demo
// on the same ports starts. Headless and in the window (whose launcher has its window open).
TEST_F(DemoWindowTest, AKillOfTheScriptLeavesNothingAndTheNextDemoStarts) {
  test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  test::XDisplay view(xvfb.display());
  ASSERT_TRUE(view.ok());
  const auto taps = script("taps.txt", "until LanguageLayer/panel/_lang_btn_ok 40\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* running;  // output that shows the launcher running
    size_t reported;      // the processes the script reports as started
  };
  const Case cases[] = {
      // Dev server, D-Bus, keyring, and the launcher of the first start.
      {"headless", {}, "==== screen", 4},
      {"window",
       {"--window", "--", "--input", taps.string(), "--print-scene"},
       "Button \"_lang_btn_ok\"",
       4},
  };
  const std::vector<std::string> env = {"DISPLAY=" + xvfb.display(), "WAYLAND_DISPLAY",
                                        "SDL_VIDEODRIVER=x11"};
  const fs::path build = buildOfItsOwn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.args, env, build);
    ASSERT_TRUE(run->waitForOutput(c.running, 90)) << where();
    EXPECT_EQ(run->reportedPids().size(), c.reported) << where();
    run->signalScript(SIGKILL);
    ASSERT_TRUE(run->ended(10)) << where();
    const auto deadline = steady_clock::now() + seconds(10);
    while (steady_clock::now() < deadline &&
           (!runningInGroup(run->group()).empty() || !fs::is_empty(dir / "tmp")))
      std::this_thread::sleep_for(milliseconds(100));
    expectNothingLeft();
    EXPECT_EQ(view.findWindow("launcher"), 0u) << "the window is still open";

    // The next demo on the same ports gets as far, and a TERM ends it.
    start(c.args, env, build);
    ASSERT_TRUE(run->waitForOutput(c.running, 90)) << where();
    EXPECT_EQ(run->err().find("demo: port"), std::string::npos) << where();
    run->signalScript(SIGTERM);
    ASSERT_TRUE(run->ended(30)) << where();
    expectNothingLeft();
  }
}

// A port that is taken is named, with the way round it: when something listens there, before
// anything is set up; when the dev server cannot listen there (a socket is bound to it and does
// not listen), once the dev server says so, stopping what was set up.
TEST_F(DemoWindowTest, ATakenPortIsNamedWithTheWayRoundIt) {
  struct Case {
    int offset;   // 0: the dev server's port, 1: its login server's
    bool listen;  // whether the socket that takes the port listens
  };
  for (const Case c : {Case{0, true}, Case{1, true}, Case{0, false}, Case{1, false}}) {
    const int taken = port + c.offset;
    SCOPED_TRACE("port " + std::to_string(taken) + (c.listen ? " listened on" : " bound"));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(taken));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (c.listen) {
      ASSERT_EQ(::listen(fd, 4), 0);
    }
    start({}, {}, buildOfItsOwn());
    const bool ended = run->ended(90);
    ::close(fd);
    ASSERT_TRUE(ended) << where();
    EXPECT_EQ(run->exitCode(), 1) << where();
    EXPECT_NE(run->err().find("demo: port " + std::to_string(taken) + " on 127.0.0.1 is taken"),
              std::string::npos)
        << where();
    EXPECT_NE(run->err().find("DEMO_PORT=N moves the dev server"), std::string::npos) << where();
    if (c.listen) {
      EXPECT_EQ(run->out(), "") << "set up before the port was checked";
    }
    expectNothingLeft();
  }
}

// Options that belong to the window mode are refused without it, before anything is set up.
TEST_F(DemoWindowTest, WindowOptionsWithoutTheWindowAreRefused) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--popups"}, {"--", "--print-scene"}, {"--windows"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    start(args, {});
    ASSERT_TRUE(run->ended(30)) << where();
    EXPECT_EQ(run->exitCode(), 2) << where();
    EXPECT_EQ(run->out(), "");
    EXPECT_NE(run->err().find("demo: "), std::string::npos) << run->err();
    expectNothingLeft();
  }
}

// A DEMO_PORT that is not a whole number from 1024 to 65534 (the login server takes the port
// after it) is refused in one line that names it, before anything is set up: not cut to 16
// bits, not taken as port 0 or 1, not handed to the shell's arithmetic. Through the script,
// headless and in the window, and through `./run demo`, which says it before it builds.
TEST_F(DemoWindowTest, ABadDemoPortIsRefusedInOneLineBeforeAnythingIsSetUp) {
  const fs::path build = buildOfItsOwn();
  enum class Entry { Script, ScriptWindow, Run };
  struct Case {
    const char* value;
    Entry entry;
  } cases[] = {
      {"70000", Entry::Script},
      {"65535", Entry::Script},
      {"0", Entry::Script},
      {"1023", Entry::Script},
      {"abc", Entry::Script},
      {"19604x", Entry::Script},
      {"1e3", Entry::Script},
      {"-5", Entry::Script},
      {" 18700", Entry::Script},
      {"0x4000", Entry::Script},
      {"99999999999999999999", Entry::Script},
      {"70000", Entry::ScriptWindow},
      {"abc", Entry::Run},
      {"65535", Entry::Run},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("DEMO_PORT=\"") + c.value + "\"" +
                 (c.entry == Entry::Run ? " through ./run" : ""));
    const std::vector<std::string> env = {"DEMO_PORT=" + std::string(c.value), "DISPLAY=:0",
                                          "WAYLAND_DISPLAY"};
    if (c.entry == Entry::Run) {
      std::vector<std::string> all = env;
      all.push_back("TMPDIR=" + (dir / "tmp").string());
      run = std::make_unique<DemoRun>(DemoRun::ThroughRun{}, std::vector<std::string>{},
                                      test::environmentWith(all), dir);
      ASSERT_TRUE(run->started());
    } else {
      start(c.entry == Entry::ScriptWindow ? std::vector<std::string>{"--window"}
                                           : std::vector<std::string>{},
            env, build);
    }
    // A watchdog only: a refused port ends the demo at once.
    ASSERT_TRUE(run->ended(60)) << "the demo ran with the port" << where();
    EXPECT_EQ(run->exitCode(), 2) << where();
    const std::string err = run->err();
    EXPECT_EQ(err.rfind("demo: DEMO_PORT=" + std::string(c.value) + " is not a port", 0), 0u)
        << err;
    EXPECT_NE(err.find("from 1024 to 65534"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(run->out(), "") << "set up before the port was checked";
    EXPECT_FALSE(fs::exists(build / "demo-screens"));
    expectNothingLeft();
  }
}

// The lines "launcher: N pictures of the screens in DIR" of a run's output.
std::vector<std::pair<int, fs::path>> picturesReported(const std::string& out) {
  std::vector<std::pair<int, fs::path>> got;
  const std::regex line("launcher: ([0-9]+) pictures of the screens in ([^\n]+)");
  for (std::sregex_iterator m(out.begin(), out.end(), line), e; m != e; ++m)
    got.emplace_back(std::stoi((*m)[1].str()), fs::path((*m)[2].str()));
  return got;
}

// Two headless demos at once from one checkout keep their pictures apart: each in a folder of
// its own, with first/, second/ and third/ in it as before, named at its end, holding every
// picture its launchers reported. The folders of demos that have ended, and those an older
// demo left right below demo-screens/, go when a demo starts; a link there is left as it is,
// and what it points to too.
TEST_F(DemoWindowTest, TwoDemosAtOnceKeepTheirPicturesApart) {
  const fs::path build = buildOfItsOwn();
  const fs::path screens = build / "demo-screens";
  // What earlier demos left: the old layout, a run that has ended (its lock file is not
  // held), and a link to a folder that is not the demo's.
  fs::create_directories(screens / "first");
  std::ofstream(screens / "first" / "0001.png") << "old";
  fs::create_directories(screens / "20260101-000000-1" / "second");
  std::ofstream(screens / "20260101-000000-1" / ".running");
  std::ofstream(screens / "20260101-000000-1" / "second" / "0001.png") << "ended";
  fs::create_directories(dir / "outside" / "first");
  std::ofstream(dir / "outside" / "first" / "0001.png") << "not the demo's";
  fs::create_directory_symlink(dir / "outside", screens / "elsewhere");

  const int otherPort = [&] {
    for (;;) {
      const int p = freePortPair();
      if (p == 0 || p > port + 1 || p + 1 < port) return p;
    }
  }();
  ASSERT_GT(otherPort, 0);
  auto runWith = [&](int p, const std::string& name) {
    return std::make_unique<DemoRun>(std::vector<std::string>{},
                                     test::environmentWith({"TMPDIR=" + (dir / "tmp").string(),
                                                            "DEMO_PORT=" + std::to_string(p)}),
                                     dir, build, name);
  };
  auto one = runWith(port, "one");
  ASSERT_TRUE(one->started());
  // The second starts while the first's launcher writes its pictures.
  ASSERT_TRUE(one->waitForOutput("==== screen", 120)) << one->out() << one->err();
  auto two = runWith(otherPort, "two");
  ASSERT_TRUE(two->started());

  std::vector<fs::path> named;
  for (DemoRun* r : {one.get(), two.get()}) {
    ASSERT_TRUE(r->ended(180)) << r->out() << r->err();
    const std::string out = r->out();
    EXPECT_EQ(r->exitCode(), 0) << tail(out) << r->err();
    std::smatch said;
    ASSERT_TRUE(std::regex_search(
        out, said, std::regex("== pictures of the screens: ([^\n]+)/first/, second/ and third/")))
        << tail(out);
    const fs::path folder = said[1].str();
    EXPECT_EQ(folder.parent_path(), screens) << folder;
    named.push_back(folder);
    // Each start's pictures are all there, in the run's own folder.
    const auto reported = picturesReported(out);
    ASSERT_EQ(reported.size(), 3u) << tail(out);
    const char* starts[] = {"first", "second", "third"};
    for (size_t i = 0; i < reported.size(); ++i) {
      const auto& [count, shots] = reported[i];
      EXPECT_EQ(shots, folder / starts[i]);
      EXPECT_GT(count, 0) << shots;
      int onDisk = 0;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(shots, ec))
        if (e.path().extension() == ".png") ++onDisk;
      EXPECT_EQ(onDisk, count) << shots;
    }
  }
  ASSERT_EQ(named.size(), 2u);
  EXPECT_NE(named[0], named[1]) << "both demos wrote into one folder";

  // Below demo-screens: the two runs' folders and the link, nothing of the earlier demos.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(screens))
    if (e.path().filename().string().front() != '.') left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {named[0].filename().string(), named[1].filename().string(),
                                       "elsewhere"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(fs::is_symlink(screens / "elsewhere"));
  EXPECT_EQ(readFile(dir / "outside" / "first" / "0001.png"), "not the demo's");
  for (DemoRun* r : {one.get(), two.get()}) {
    auto stray = runningInGroup(r->group());
    EXPECT_TRUE(stray.empty()) << ::testing::PrintToString(stray);
  }
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace
}  // namespace lk
