// A start with everything stored, to the login screen: the launcher executable itself,
// headless, timed from its launch to the moment its printed scene shows the login screen, with
// the peak memory (resident set) of the process up to then.
//
// Set up as the demo's second start: the app's resources in a folder of the bench's own (its
// packaging configuration pointing at a free loopback port), a launcher package newer than the
// app's packed into the dev server's files, the dev server running, and one first start that
// fetches the navigation configuration, updates the package, picks English and stores it all.
// Every timed start then finds the configuration, the hot-update record, the language and an
// up-to-date package stored; it still asks the navigation service over loopback, as every
// start does (the navigation refresh before the package update).
//
// Beside the wall time, the bench gives the processor time the process used up to the login
// screen and the frame that showed it: the host runs 60 frames a second, so the frames a start
// takes set its wall time more than its work does.
//
//   build/bench/bench_startup [--reps=15]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SideBySide.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kLoginScreen = "LoginLayer \"LoginLayer\"";
constexpr const char* kPackage = "com.demo.launcher";
constexpr const char* kVersion = "1.0.1";

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_startup: %s\n", what.c_str());
  std::exit(1);
}

// The build folder: this executable is <build>/bench/bench_startup.
fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

uint16_t FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof(a);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    Fail("no free loopback port");
  close(s);
  return ntohs(a.sin_port);
}

void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A child process whose standard output (and error) the bench reads line by line, or sends
// to /dev/null.
class Child {
 public:
  enum class Output { kRead, kDiscard };
  explicit Child(const std::vector<std::string>& argv, Output out = Output::kRead) {
    int fds[2];
    if (pipe(fds) != 0) Fail("pipe");
    start_ = lkbench::Clock::now();
    pid_ = fork();
    if (pid_ < 0) Fail("fork");
    if (pid_ == 0) {
      int to = out == Output::kRead ? fds[1] : open("/dev/null", O_WRONLY);
      dup2(to, 1);
      dup2(to, 2);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) stop(SIGKILL);
    if (fd_ >= 0) close(fd_);
  }

  // The next line of output, or nothing at the end of the output or after `timeoutSecs`.
  std::optional<std::string> line(double timeoutSecs) {
    const auto deadline = lkbench::Clock::now() + std::chrono::duration<double>(timeoutSecs);
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      const double left =
          std::chrono::duration<double>(deadline - lkbench::Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(fd_, chunk, sizeof(chunk));
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  double secondsSinceStart() const { return lkbench::SecondsSince(start_); }

  // Ends the process (unless it has ended) and gives what it used.
  rusage stop(int sig) {
    if (pid_ <= 0) return {};
    kill(pid_, sig);
    return wait();
  }
  // Waits for the process to end; what it used.
  rusage wait() {
    int status = 0;
    rusage use{};
    wait4(pid_, &status, 0, &use);
    pid_ = -1;
    return use;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buf_;
  lkbench::Clock::time_point start_;
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

struct Start {
  double firstFrame = 0;  // launch to the first frame's scene printed
  double seconds = 0;  // launch to the login screen printed
  double cpuSeconds = 0;  // user and system time of the process
  double peakMB = 0;
  int frame = 0;  // the frame that showed it
};

class Setup {
 public:
  Setup() {
    std::string tmpl = (fs::temp_directory_path() / "lk-bench-startup-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) Fail("mkdtemp");
    work_ = tmpl;
    port_ = FreePort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    // The app's resources, with the packaging configuration pointing at this bench's port.
    fs::copy(LK_ASSETS_DIR, work_ / "assets", fs::copy_options::recursive);
    const fs::path cfgFile = work_ / "assets/src/bootstrap/src/BuildConfig.json";
    Json cfg = Json::parse(std::ifstream(cfgFile));
    cfg["PKG_NAME"] = kPackage;
    cfg["DomainUrl"] = base + "/nav/";
    cfg["BackupNavUrls"] = Json::array({base + "/nav-backup/"});
    WriteFile(cfgFile, cfg.dump(2));
    // A launcher package newer than the app's, in the dev server's files.
    fs::copy(work_ / "assets/src/launcherkit", work_ / "launcherkit-new",
             fs::copy_options::recursive);
    Child pack({(BuildDir() / "tools/launcher-pack").string(), "--source",
                (work_ / "launcherkit-new").string(), "--out", (work_ / "files").string(),
                "--module", "launcherkit", "--version", kVersion, "--url", base + "/files/"});
    while (pack.line(30)) {
    }
    pack.wait();
    if (!fs::exists(work_ / "files/launcherkit/project.manifest")) Fail("packing failed");
    Json server = {
        {"host", "127.0.0.1"},
        {"port", port_},
        {"navigation",
         {{"prefix", "/nav/"},
          {"mode", "ok"},
          {"packages",
           {{kPackage,
             {{"login_ip", "127.0.0.1"},
              {"port", FreePort()},
              {"login_download_url", base + "/files/"},
              {"login_version", kVersion},
              {"default_language", 1},
              {"language", "en,cn,mm2"},
              {"region", "mm"},
              {"class", 1},
              {"desc", "bench navigation"}}}}}}},
        {"statistics", {{"file", (work_ / "statistics.jsonl").string()}}},
        {"static", {{"root", (work_ / "files").string()}, {"prefix", "/files/"}}}};
    WriteFile(work_ / "devserver.json", server.dump(2));
    server_ = std::make_unique<Child>(std::vector<std::string>{
        (BuildDir() / "tools/launcher-devserver").string(), "--config",
        (work_ / "devserver.json").string(), "--port-file", (work_ / "port").string()},
        Child::Output::kDiscard);
    for (int i = 0; i < 200 && !fs::exists(work_ / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!fs::exists(work_ / "port")) Fail("the dev server did not start");
    // The first start stores everything; it picks English for the chooser's tap.
    Start first = run({"--choose-language", "en"}, 20, 0.5);
    if (first.seconds <= 0) Fail("the first start did not reach the login screen");
    if (!fs::exists(work_ / "writable/hotfix.json")) Fail("the first start stored no record");
  }
  ~Setup() {
    server_->stop(SIGTERM);
    server_.reset();
    std::error_code ec;
    fs::remove_all(work_, ec);
  }

  // One start, ended `settleSecs` after the login screen shows; `seconds` stays 0 when the
  // login screen did not come within `limitSecs`.
  Start run(const std::vector<std::string>& extra, double limitSecs, double settleSecs = 0) {
    std::vector<std::string> argv = {(BuildDir() / "src/launcher").string(),
                                     "--resources",
                                     (work_ / "assets").string(),
                                     "--writable",
                                     (work_ / "writable").string(),
                                     "--print-scene",
                                     "--seconds",
                                     std::to_string(limitSecs)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    Child app(argv);
    Start s;
    int frame = 0;
    while (auto l = app.line(limitSecs + 5)) {
      if (l->rfind("==== screen (frame ", 0) == 0) {
        frame = std::atoi(l->c_str() + 19);
        if (s.firstFrame == 0) s.firstFrame = app.secondsSinceStart();
      }
      if (l->find(kLoginScreen) != std::string::npos) {
        s.seconds = app.secondsSinceStart();
        s.frame = frame;
        break;
      }
    }
    if (s.seconds > 0 && settleSecs > 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(settleSecs));
    const rusage use = app.stop(SIGKILL);
    s.peakMB = static_cast<double>(use.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
    s.cpuSeconds = Seconds(use.ru_utime) + Seconds(use.ru_stime);
    return s;
  }

 private:
  fs::path work_;
  uint16_t port_ = 0;
  std::unique_ptr<Child> server_;
};

}  // namespace

int main(int argc, char** argv) {
  const lkbench::Options o = lkbench::ParseOptions(argc, argv);
  Setup setup;
  std::vector<double> ms, first, cpu, mb, frames;
  for (int r = 0; r < o.reps; ++r) {
    Start s = setup.run({}, 10);
    if (s.seconds <= 0) Fail("a start did not reach the login screen");
    ms.push_back(s.seconds * 1000);
    cpu.push_back(s.cpuSeconds * 1000);
    first.push_back(s.firstFrame * 1000);
    mb.push_back(s.peakMB);
    frames.push_back(s.frame);
  }
  lkbench::PrintFigure("start to the login screen, wall", lkbench::SpreadOf(ms), "ms", "< 100 ms");
  lkbench::PrintFigure("start to the first frame, wall", lkbench::SpreadOf(first), "ms", "-");
  lkbench::PrintFigure("start to the login screen, processor", lkbench::SpreadOf(cpu), "ms",
                       "-");
  lkbench::PrintFigure("start to the login screen, peak RSS", lkbench::SpreadOf(mb), "MB",
                       "< 40 MB");
  lkbench::PrintFigure("start to the login screen, frames", lkbench::SpreadOf(frames), "frames",
                       "-");
  return 0;
}
