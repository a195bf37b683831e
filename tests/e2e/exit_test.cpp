// Ending the launcher while its work is under way: the real executable runs as a child
// process against the dev server on loopback and is ended by its time limit, by its window's
// close (on a virtual X display), by the loss of that display or by the login screen's exit
// box, at moments when a task, an HTTP request, a dial, a download or a message box is still
// open. Every end must be a clean one: exit code 0 and, in the sanitizer build, no report.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devserver/lib/DevServer.h"
#include "devserver/lib/LoginStandIn.h"
#include "pack/lib/PackTree.h"
#include "support/ChildProcess.h"
#include "support/WindowClose.h"
#include "support/Xvfb.h"

namespace lk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr const char* kPackage = "com.test.exit";
const std::string kLauncher = std::string(LK_BUILD_DIR) + "/src/launcher";

bool contains(const std::string& text, const std::string& needle) {
  return text.find(needle) != std::string::npos;
}

// Waits until `pred` holds, at most `ms` of real time.
bool waitFor(const std::function<bool()>& pred, int ms) {
  const auto deadline = steady_clock::now() + milliseconds(ms);
  while (steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return pred();
}

// A TCP port on loopback that takes connections into its backlog and never answers: a login
// server that is slow to open its first service, so the launcher's dial stays under way.
class SilentPort {
 public:
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~SilentPort() {
    for (int c : held_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // Whether a connection has come in. It is taken off the backlog and held open, silent,
  // until the port goes.
  bool reached() {
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c >= 0) held_.push_back(c);
    return !held_.empty();
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> held_;
};

// A port on loopback where nothing listens: a dial there is refused at once.
int closedPort() {
  SilentPort p;
  return p.port();  // closed again when `p` goes
}

// The launcher as a child process: its standard output (the log and the screens) and its
// standard error (where a sanitizer reports) go to files that can be read while it runs.
class Launcher {
 public:
  struct End {
    bool exited = false;  // by exit (false: by a signal, or still running at the deadline)
    int code = -1;
    int signal = 0;
    std::string err;
  };

  // `env` is set over this process's environment.
  Launcher(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
           const std::vector<std::string>& env)
      : program_(withLauncher(args), test::environmentWith(env), out, err) {}
  bool started() const { return program_.started(); }
  pid_t pid() const { return program_.pid(); }
  std::string out() const { return program_.out(); }

  // Waits for the end, at most `ms` of real time; a child still running then is killed and
  // counts as not exited.
  End wait(int ms) {
    End end;
    if (program_.pid() > 0 && program_.waitForEnd(milliseconds(ms))) {
      end.exited = program_.end()->exited;
      end.code = program_.end()->exitCode;
      end.signal = program_.end()->signal;
    }
    end.err = program_.err();
    return end;
  }

 private:
  static std::vector<std::string> withLauncher(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kLauncher};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  test::SpawnedProgram program_;
};

// A moment of a run at which the launcher is ended, and how the test knows the run is there.
struct Moment {
  const char* name = "";
  // The launcher package update before login, from a file server that holds a new package
  // and takes this long for each file.
  bool update = false;
  int fileDelayMs = 0;
  // A navigation configuration stored by an earlier start.
  bool stored = true;
  devserver::NavMode nav = devserver::NavMode::Ok;
  // Where the login server stands: nowhere (the dial is refused), a port that takes the
  // connection and never answers, or the dev server's stand-in, which answers a guest login
  // by `guest` (a rule of its configuration).
  enum class Login { Refused, Silent, StandIn } login = Login::Refused;
  const char* guest = "ok";
  // An input script played into the screens to get there (the lines of the script), if any.
  const char* input = nullptr;
  // Output that shows the moment has come, and output that would show it has passed.
  std::vector<std::string> reached;
  std::vector<std::string> passed;
  // For the time limit: seconds from the start that fall inside the moment.
  double limitSecs = 3;
};

const Moment kMoments[] = {
    // The first start's login screen: the translation patch's task holds the request filter
    // for 30 s; the dial is refused, so a message box is open too.
    {.name = "PatchAtTheLoginScreen",
     .nav = devserver::NavMode::Fail,
     .reached = {"LoginLayer \"LoginLayer\"", "Network connection failed"},
     .passed = {},
     .limitSecs = 6},
    // No stored configuration and a navigation service that never answers: the request is
    // outstanding until its 4 s time-out.
    {.name = "NavigationRequestOutstanding",
     .stored = false,
     .nav = devserver::NavMode::Hang,
     .reached = {"********* urls"},
     .passed = {"MsgBoxBaseLayer", "fetch apk cfg"},
     .limitSecs = 2.5},
    // The login server takes the connection and never opens its first service: the dial waits
    // 5 s for it.
    {.name = "LoginDialUnderWay",
     .login = Moment::Login::Silent,
     .reached = {"LoginLayer \"LoginLayer\"", "PORT:"},
     .passed = {"WAIT 0 OPEN TIMEOUT", "网络连接失败"},
     .limitSecs = 3},
    // Connected, with the guest login's request waiting for an answer that never comes.
    {.name = "LoginRequestOutstanding",
     .login = Moment::Login::StandIn,
     .guest = "\"silent\"",
     .reached = {"LoginLayer \"LoginLayer\"", "dial success"},
     .passed = {"got no answer", "MsgBoxBaseLayer"},
     .limitSecs = 4},
    // Connected, the guest login refused: the refusal's box is open over the login screen.
    {.name = "GuestRefused",
     .login = Moment::Login::StandIn,
     .guest = "\"wrong\"",
     .reached = {"dial success", "Incorrect username or password"},
     .passed = {},
     .limitSecs = 5},
    // The password popup open over the login screen after the refused guest login; the
    // popup's state object is kept for the whole run.
    {.name = "PasswordPopupOpen",
     .login = Moment::Login::StandIn,
     .guest = "\"wrong\"",
     .input = "until MsgBoxBaseLayer/_lang_btn_ok 20\n"
              "tap MsgBoxBaseLayer/_lang_btn_ok\n"
              "until LoginLayer/panel/btn_password 10\n"
              "tap LoginLayer/panel/btn_password\n"
              "until PasswordLoginLayer/popup/name 10\n"
              "wait 60s\n",
     .reached = {"input: tap LoginLayer/panel/btn_password", "PasswordLoginLayer"},
     .passed = {},
     .limitSecs = 6},
    // The launcher package update from a file server that takes 1.5 s for each file.
    {.name = "HotUpdateTransfer",
     .update = true,
     .fileDelayMs = 1500,
     .reached = {"Updating the game"},
     .passed = {"LoginLayer \"LoginLayer\"", "HandleCheckFailed"},
     .limitSecs = 3},
    // The login screen of the updated package, its patch holding the filter.
    {.name = "PatchAfterAnUpdate",
     .update = true,
     .reached = {"Updating the game", "LoginLayer \"LoginLayer\"", "Network connection failed"},
     .passed = {"HandleCheckFailed"},
     .limitSecs = 8},
    // Every navigation URL fails and nothing is stored: the retry-or-quit box stays open.
    {.name = "RetryBoxOpen",
     .stored = false,
     .nav = devserver::NavMode::Fail,
     .reached = {"MsgBoxBaseLayer"},
     .passed = {},
     .limitSecs = 6},
};

void PrintTo(const Moment& m, std::ostream* os) { *os << m.name; }

// The ways a window run is ended from outside (each gives how many windows it reached).
int closeWindows(pid_t pid, test::Xvfb&) { return test::askWindowsToClose(pid); }
int destroyWindows(pid_t pid, test::Xvfb&) { return test::destroyWindows(pid); }
int cutTheConnection(pid_t pid, test::Xvfb&) { return test::killWindowClients(pid); }
int stopTheXServer(pid_t, test::Xvfb& xvfb) {
  xvfb.stop();
  return 1;
}

// Each test sets up its moment with `prepare` first: the dev server, a copy of the app's
// resources with a packaging configuration for it, and the new launcher package when the
// moment updates.
class ExitRun : public ::testing::Test {
 protected:
  void prepare(const Moment& m) {
    moment = m;
    std::string tmpl = (fs::temp_directory_path() / "lk-exit-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    work = tmpl;
    fs::copy(fs::path(LK_ASSETS_DIR), work / "res", fs::copy_options::recursive);
    fs::create_directories(work / "files");
    devserver::DevServerConfig c;
    c.staticRoot = (work / "files").string();
    c.navMode = m.nav;
    c.navMirrors = {{"/nav-backup/", 0, std::nullopt}};
    server = std::make_unique<devserver::DevServer>(c);
    ASSERT_TRUE(server->start());
    if (m.login == Moment::Login::StandIn) {
      std::string error;
      const nlohmann::json config = {
          {"host", "127.0.0.1"}, {"port", 0}, {"guest", nlohmann::json::parse(m.guest)}};
      login = devserver::LoginStandIn::create(config, "", &error);
      ASSERT_TRUE(login) << error;
      ASSERT_TRUE(login->start(&error)) << error;
      loginThread = std::thread([this] { login->server().run(); });
    }
    server->setNavigation(kPackage, navigation());
    std::ofstream(work / "res/src/bootstrap/src/BuildConfig.json")
        << nlohmann::json{{"PKG_NAME", kPackage},
                          {"DomainUrl", server->baseUrl() + "/nav/"},
                          {"BackupNavUrls", {server->baseUrl() + "/nav-backup/"}},
                          {"DownloadLauncherKit", m.update}}
               .dump();
    if (m.update) {
      auto r = pack::packModule({(work / "res/src/launcherkit").string(), (work / "files").string(),
                                 "launcherkit", "1.0.1", files(), std::nullopt});
      ASSERT_TRUE(r.ok) << r.error;
      server->setStaticDelay(m.fileDelayMs);
    }
  }
  void TearDown() override {
    if (login) login->server().stop();
    if (loginThread.joinable()) loginThread.join();
    if (server) server->stop();
    std::error_code ec;
    if (!work.empty()) fs::remove_all(work, ec);
  }

  std::string files() const { return server->baseUrl() + "/files/"; }
  nlohmann::json navigation() const {
    const int port = moment.login == Moment::Login::Silent    ? silent.port()
                     : moment.login == Moment::Login::StandIn ? login->port()
                                                              : refusedPort;
    return {{"login_ip", "127.0.0.1"}, {"port", port},  {"login_download_url", files()},
            {"login_version", "1.0.1"}, {"default_language", 1}, {"language", "en"},
            {"region", "mm"}, {"class", 1}};
  }
  // A fresh writable area, with the stored navigation configuration when the moment has one.
  fs::path writableArea(const std::string& name) {
    const fs::path w = work / name;
    fs::create_directories(w / "download");
    if (moment.stored) std::ofstream(w / "download/apk.cfg") << navigation().dump();
    return w;
  }
  std::unique_ptr<Launcher> launch(const fs::path& writable, std::vector<std::string> extra,
                                   std::vector<std::string> env = {}) {
    std::vector<std::string> args = {"--resources", (work / "res").string(), "--writable",
                                     writable.string(), "--print-scene"};
    if (moment.input) {
      std::ofstream(writable / "input.txt") << moment.input;
      args.insert(args.end(), {"--input", (writable / "input.txt").string()});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<Launcher>(args, writable / "out.txt", writable / "err.txt", env);
  }
  // What the servers have seen of the moment: the request that hangs, the first file of the
  // update, the dial.
  bool serversSeeTheMoment() {
    if (moment.nav == devserver::NavMode::Hang && server->navRequests() < 1) return false;
    if (moment.update && server->staticRequests() < 1) return false;
    if (moment.login == Moment::Login::Silent && !silent.reached()) return false;
    return true;
  }
  bool outputShowsTheMoment(const std::string& out) const {
    for (const auto& r : moment.reached)
      if (!contains(out, r)) return false;
    return true;
  }
  // The moment's output is there, and none that shows it has passed.
  void expectAtTheMoment(const std::string& out) {
    for (const auto& r : moment.reached) EXPECT_TRUE(contains(out, r)) << "never reached: " << r;
    for (const auto& p : moment.passed) EXPECT_FALSE(contains(out, p)) << "already past: " << p;
    EXPECT_TRUE(serversSeeTheMoment()) << "the servers saw no request, file or dial of the moment";
  }
  static void expectCleanEnd(const Launcher::End& end) {
    const std::string tail = end.err.substr(end.err.size() > 6000 ? end.err.size() - 6000 : 0);
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal << "\n" << tail;
    EXPECT_EQ(end.code, 0) << tail;
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
      EXPECT_FALSE(contains(end.err, report)) << tail;
  }
  // The sanitizer's settings of this run for a child with a window: the X11 libraries SDL
  // loads leak a little at exit, so the leak check is off there, as for the window tests.
  static std::string withoutLeakCheck() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    std::string v = inherited ? inherited : "";
    return "ASAN_OPTIONS=" + v + (v.empty() ? "" : ":") + "detect_leaks=0";
  }

  Moment moment;
  fs::path work;
  std::unique_ptr<devserver::DevServer> server;
  std::unique_ptr<devserver::LoginStandIn> login;
  std::thread loginThread;
  SilentPort silent;
  const int refusedPort = closedPort();
};

class ExitTest : public ExitRun, public ::testing::WithParamInterface<Moment> {
 protected:
  void SetUp() override { prepare(GetParam()); }

  // Runs the launcher in a window, under an X display of its own, until the moment, then ends
  // the window with `end` (which answers how many windows it reached) and waits for the
  // process; nothing when the run never got that far (the failure is recorded). The limit is
  // only a watchdog: the window's end must end the run long before it.
  std::optional<Launcher::End> runWindowEndedBy(const fs::path& w,
                                                int (*end)(pid_t, test::Xvfb&)) {
    test::Xvfb xvfb;
    if (!xvfb.ok()) {
      ADD_FAILURE() << xvfb.error();
      return std::nullopt;
    }
    auto child = launch(w, {"--window", "--seconds", "100"},
                        {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", withoutLeakCheck()});
    if (!child->started()) {
      ADD_FAILURE() << "the launcher did not start";
      return std::nullopt;
    }
    if (!waitFor([&] { return outputShowsTheMoment(child->out()) && serversSeeTheMoment(); },
                 30'000)) {
      ADD_FAILURE() << "never reached the moment\n" << child->out().substr(0, 4000);
      return std::nullopt;
    }
    if (!waitFor([&] { return end(child->pid(), xvfb) > 0; }, 10'000)) {
      ADD_FAILURE() << "no window";
      return std::nullopt;
    }
    auto result = child->wait(30'000);
    output = child->out();
    return result;
  }
  std::string output;  // the console output of the last run of runWindowEndedBy

  // The line is in the log file, which the orderly end's last step writes the queued lines
  // to. Before the package main has started its log (the navigation request, the shell's
  // retry box) lines reach the console only, and there is no log file.
  static void expectInTheLogFile(const fs::path& writable, const std::string& line) {
    const fs::path logPath = writable / (std::string(kPackage) + "_GAME_LOG.txt");
    if (!fs::exists(logPath)) return;
    std::ifstream logFile(logPath);
    const std::string logged{std::istreambuf_iterator<char>(logFile), {}};
    EXPECT_TRUE(contains(logged, line)) << "the orderly end writes the last lines to the log file";
  }
  // The display is lost under the window: the run ends as a close does, with one line that
  // says so and without Xlib's own message.
  void expectALostDisplayEndsTheRun(const fs::path& w, int (*end)(pid_t, test::Xvfb&)) {
    const auto ended = runWindowEndedBy(w, end);
    ASSERT_TRUE(ended);
    expectCleanEnd(*ended);
    expectAtTheMoment(output);
    const std::string lost = "window: the display was lost; the app ends";
    EXPECT_TRUE(contains(output, lost))
        << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
    for (const char* xlib : {"X connection to", "XIO:", "X Error"})
      EXPECT_FALSE(contains(ended->err, xlib)) << ended->err;
    expectInTheLogFile(w, lost);
  }
};

TEST_P(ExitTest, EndingByTheTimeLimitExitsCleanly) {
  const fs::path w = writableArea("limit");
  auto child = launch(w, {"--seconds", std::to_string(moment.limitSecs)});
  ASSERT_TRUE(child->started());
  const auto end = child->wait(static_cast<int>(moment.limitSecs * 1000) + 30'000);
  expectCleanEnd(end);
  expectAtTheMoment(child->out());
}

TEST_P(ExitTest, ClosingTheWindowExitsCleanly) {
  const auto end = runWindowEndedBy(writableArea("window"), closeWindows);
  ASSERT_TRUE(end);
  expectCleanEnd(*end);
  expectAtTheMoment(output);
}

// Another program destroys the window (`xdotool windowclose`, a session that goes away): the
// X errors that follow on the window are not the end of the process; the run ends as a close
// does, through its orderly end, whose last step writes the queued log lines to the log file.
TEST_P(ExitTest, AWindowDestroyedByAnotherProgramEndsCleanly) {
  const fs::path w = writableArea("destroyed");
  const auto end = runWindowEndedBy(w, destroyWindows);
  ASSERT_TRUE(end);
  expectCleanEnd(*end);
  expectAtTheMoment(output);
  const std::string gone = "window: the window was destroyed by another program";
  const std::string& out = output;
  EXPECT_TRUE(contains(out, gone)) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
  expectInTheLogFile(w, gone);
}

// The X server ends under the window (a session that ends, a display server that stops).
TEST_P(ExitTest, TheXServerEndingEndsTheRunAsACloseDoes) {
  expectALostDisplayEndsTheRun(writableArea("server-ended"), stopTheXServer);
}

// Another program cuts the launcher's connection to its display (`xdotool windowkill`).
TEST_P(ExitTest, ACutConnectionToTheDisplayEndsTheRunAsACloseDoes) {
  expectALostDisplayEndsTheRun(writableArea("connection-cut"), cutTheConnection);
}

// The login screen's exit box during the translation patch's 30 s: the question's confirm
// ends the app from inside a touch callback, with the patch's task and the box still there.
TEST_F(ExitRun, TheExitBoxAtTheLoginScreenExitsCleanly) {
  prepare(kMoments[0]);
  const fs::path w = writableArea("box");
  const fs::path script = work / "exit.txt";
  std::ofstream(script) << "until MsgBoxBaseLayer/_lang_btn_ok 20\n"
                           "tap MsgBoxBaseLayer/_lang_btn_ok\n"
                           "until LoginLayer/panel/btn_return 10\n"
                           "tap LoginLayer/panel/btn_return\n"
                           "until MsgBoxBaseLayer/_lang_btn_confirm 10\n"
                           "tap MsgBoxBaseLayer/_lang_btn_confirm\n"
                           "wait 60s\n";
  // The limit is only a watchdog: the box must end the run long before it.
  auto child = launch(w, {"--input", script.string(), "--seconds", "100"});
  ASSERT_TRUE(child->started());
  const auto started = steady_clock::now();
  const auto end = child->wait(60'000);
  EXPECT_LT(steady_clock::now() - started, seconds(40)) << "the box did not end the run";
  expectCleanEnd(end);
  const std::string out = child->out();
  EXPECT_TRUE(contains(out, "input: tap MsgBoxBaseLayer/_lang_btn_confirm")) << out.substr(0, 4000);
  expectAtTheMoment(out);
}

INSTANTIATE_TEST_SUITE_P(Moments, ExitTest, ::testing::ValuesIn(kMoments),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lk
