// The desktop host `launcher`: runs the launcher's entry on the host loop.
#include <signal.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "app/Renderers.h"
#include "bootstrap/Statistical.h"
#include "bootstrap/main.h"
#include "launcherkit/PackageMain.h"
#include "launcherkit/Shutdown.h"
#include "launcherkit/StartupTask.h"
#include "platform/BrokenPipe.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/engine/InputScript.h"
#include "platform/fs/FileUtils.h"
#include "platform/host/HostDescription.h"
#include "platform/host/TargetPlatform.h"
#include "platform/render/HeadlessRenderer.h"

namespace {

// The handler only sets this flag, as little else is allowed inside a signal handler; the stop
// condition of the loop in main polls it.
volatile std::sig_atomic_t gInterrupted = 0;
void onSignal(int) { gInterrupted = 1; }

// A TERM, a HUP (the terminal closed) or Ctrl-C ends the run the clean way (the loop stops,
// then everything the run started), at any moment. Left at their default, the signals would
// end the process on the spot in its first moments, so the handler is in place before
// anything else of the program runs: from the program's pre-initialisation array, which the
// dynamic loader calls before the initialisers of the shared libraries and the program's
// static objects, and so before `main`. A signal that comes before the loop runs makes the
// loop end before its first frame. The slow calls of the start-up (a file read, the window's
// opening) go on after the handler (SA_RESTART) instead of failing, and the run then ends the
// usual way. A HUP that the launcher was started with ignored (`nohup`) stays ignored: it was
// asked to outlive its terminal.
void catchEndingSignals(int, char**, char**) {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction hangUp {};
  if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
    sigaction(SIGHUP, &action, nullptr);
}
using PreInit = void (*)(int, char**, char**);
[[gnu::section(".preinit_array"), gnu::used]] const PreInit kCatchEndingSignals =
    catchEndingSignals;

void usage() {
  std::puts(
      "usage: launcher [options]\n"
      "\n"
      "Runs the launcher: the start-up shell, the navigation configuration, the hand-over to\n"
      "the launcher package, its update, the language choice and the login screen.\n"
      "\n"
      "  --resources DIR     the app's resource root (default: the installed assets/)\n"
      "  --writable DIR      the writable area: saved settings, downloads, the log file\n"
      "                      (default: $XDG_DATA_HOME/launcher/ or ~/.local/share/launcher/)\n"
      "  --headless          run without a window (the default)\n"
      "  --window            show the screens in a window, worked with the mouse and keyboard\n"
      "  --screenshot DIR    write a numbered PNG of every frame whose picture changed into\n"
      "                      DIR (drawn offscreen: no display needed)\n"
      "  --frames N          stop after N frames\n"
      "  --seconds T         stop after T seconds\n"
      "  --print-scene       print the running scene tree whenever it changes\n"
      "  --input FILE        play an input script into the screens (taps, typed text, waits;\n"
      "                      see the README); a command that fails ends the run with 1\n"
      "  --platform NAME     the system to behave as: windows (default), android, ios, mac\n"
      "  --host-file FILE    the simulated host's description (JSON), for android and ios\n"
      "  --stats-url URL     base URL of the statistics collector (reports are posted to\n"
      "                      URL/api/statistical/app; none are sent on windows)\n"
      "  --choose-language CODE\n"
      "                      stands for the user's pick in the language chooser: when the\n"
      "                      chooser is shown and offers CODE (e.g. en), it is picked and\n"
      "                      confirmed a second later\n"
      "  --help              this text\n"
      "\n"
      "A TERM signal, a HUP (the terminal closed) or Ctrl-C ends the run cleanly from the\n"
      "first instruction of the program's own code on: the screens and what they started\n"
      "stop, what is stored stays, and the exit code is 0. Only in the first milliseconds,\n"
      "while the system still loads the program and its libraries, does such a signal end\n"
      "it at once, as it ends any program. A HUP ignored from the start (nohup) stays ignored.\n"
      "\n"
      "Exit code: 0 when the app ended itself, a limit was reached or a TERM, HUP or Ctrl-C\n"
      "ended it; 1 on a fatal error or a failed input command; 2 on a bad option.");
}

struct Options {
  std::string resources = LK_ASSETS_DIR;
  std::string writable;
  long frames = 0;
  double seconds = 0;
  bool printScene = false;
  lk::app::RenderChoice render;
  std::string platform = "windows";
  std::string hostFile;
  std::string statsUrl;
  std::string chooseLanguage;
  std::string input;
};

// A limit given on the command line must be a number as a whole: "abc" or "12x" is refused
// rather than read as 0, which would mean no limit at all.
bool wholeNumber(const char* text, long* out) {
  const char* end = text + std::strlen(text);
  long v = 0;
  auto [p, ec] = std::from_chars(text, end, v);
  // from_chars stops at the first character it cannot use, so "12x" leaves p before the end, while
  // "" and a number too large for long set ec. On refusal *out keeps its old value.
  if (ec != std::errc() || p != end || v < 0) return false;
  *out = v;
  return true;
}

bool seconds(const char* text, double* out) {
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE would
  // refuse a good number.
  errno = 0;
  const double v = std::strtod(text, &end);
  // strtod also accepts "inf" and "nan", which isfinite refuses. "1.5s" fails because end stops at
  // the s, and "1e999" because of ERANGE.
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v) || v < 0) return false;
  *out = v;
  return true;
}

// Reads the arguments from left to right and stops at the first bad one or at --help. An empty
// result means main should exit with *exitCode, 0 for help and 2 for an error; on success
// *exitCode is left untouched. When an option is repeated, the last value wins.
std::optional<Options> parse(int argc, char** argv, int* exitCode) {
  Options o;
  auto need = [&](int& i) -> const char* {
    if (i + 1 >= argc) {
      std::fprintf(stderr, "launcher: %s needs a value\n", argv[i]);
      return nullptr;
    }
    // Moves the caller's index on, so the loop does not read the value as an option. The value is
    // taken whatever it looks like: "--input --window" names a script file called "--window".
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      usage();
      *exitCode = 0;
      return std::nullopt;
    } else if (a == "--headless") {
    } else if (a == "--window") {
      o.render.window = true;
    } else if (a == "--print-scene") {
      o.printScene = true;
    } else if (a == "--resources" || a == "--writable" || a == "--frames" || a == "--seconds" ||
               a == "--platform" || a == "--host-file" || a == "--stats-url" || a == "--input" ||
               a == "--choose-language" || a == "--screenshot") {
      if (!(v = need(i))) {
        *exitCode = 2;
        return std::nullopt;
      }
      if (a == "--resources") o.resources = v;
      if (a == "--writable") o.writable = v;
      // The && keeps the number check to its own option; for the others it is skipped and o.frames
      // stays as it is.
      if (a == "--frames" && !wholeNumber(v, &o.frames)) {
        std::fprintf(stderr, "launcher: --frames needs a whole number of frames, not '%s'\n", v);
        *exitCode = 2;
        return std::nullopt;
      }
      if (a == "--seconds" && !seconds(v, &o.seconds)) {
        std::fprintf(stderr, "launcher: --seconds needs a number of seconds, not '%s'\n", v);
        *exitCode = 2;
        return std::nullopt;
      }
      if (a == "--platform") o.platform = v;
      if (a == "--host-file") o.hostFile = v;
      if (a == "--stats-url") o.statsUrl = v;
      if (a == "--choose-language") o.chooseLanguage = v;
      if (a == "--input") o.input = v;
      if (a == "--screenshot") o.render.screenshotDir = v;
    } else {
      std::fprintf(stderr, "launcher: unknown option %s (see --help)\n", a.c_str());
      *exitCode = 2;
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // INT, TERM and HUP are caught already (catchEndingSignals, before main).
  lk::ignoreBrokenPipe();
  int exitCode = 0;
  auto opts = parse(argc, argv, &exitCode);
  if (!opts) return exitCode;

  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(opts->resources, ec)) {
    std::fprintf(stderr, "launcher: no resource root at %s\n", opts->resources.c_str());
    return 1;
  }
  auto& fu = lk::fileUtils();
  fu.setDefaultResourceRootPath(fs::absolute(opts->resources).string());
  if (!opts->writable.empty()) fu.setWritablePath(fs::absolute(opts->writable).string());
  if (!fu.createDirectory(fu.getWritablePath())) {
    std::fprintf(stderr, "launcher: cannot create the writable area %s\n",
                 fu.getWritablePath().c_str());
    return 1;
  }
  // The app's own files are found below its resource root's src/ folder.
  fu.setSearchPaths({fu.getDefaultResourceRootPath() + "src/", fu.getDefaultResourceRootPath()});

  auto platform = lk::bridge::parseTargetPlatform(opts->platform);
  if (!platform) {
    std::fprintf(stderr, "launcher: unknown platform %s\n", opts->platform.c_str());
    return 2;
  }
  lk::host().app.setPlatform(*platform);
  if (!opts->hostFile.empty()) {
    if (auto err = lk::bridge::loadHostDescriptionFile(lk::host().app, opts->hostFile)) {
      std::fprintf(stderr, "launcher: %s: %s\n", opts->hostFile.c_str(), err->c_str());
      return 1;
    }
  }
  if (!opts->statsUrl.empty()) lk::setStatisticsUrl(opts->statsUrl);

  if (opts->printScene) {
    lk::render::HeadlessRenderer::install(lk::host().loop, [](const std::string& dump) {
      std::printf("==== screen (frame %llu)\n%s", static_cast<unsigned long long>(lk::clock().frame()),
                  dump.empty() ? "(no scene)\n" : dump.c_str());
      std::fflush(stdout);
    });
  }

  std::optional<lk::engine::InputScript> script;
  if (!opts->input.empty()) {
    std::string error;
    script = lk::engine::InputScript::load(opts->input, &error);
    if (!script) {
      std::fprintf(stderr, "launcher: %s: %s\n", opts->input.c_str(), error.c_str());
      return 2;
    }
    script->setTrace([](const std::string& line) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    });
  }

  std::string renderError;
  auto renderers = lk::app::setUpRenderers(opts->render, &renderError);
  if (!renderers) {
    std::fprintf(stderr, "launcher: %s\n", renderError.c_str());
    return 1;
  }
  // The input phase: the window's events first, then the script, which drives the window's
  // screens as it drives the headless ones.
  lk::host().loop.setInput([&] {
    renderers->input();
    if (script) script->step();
  });

  lk::registerLauncherModules();
  lk::setScriptedLanguageChoice(opts->chooseLanguage);
  lk::bootstrap::runEntry();

  const auto started = std::chrono::steady_clock::now();
  lk::host().loop.run(static_cast<uint64_t>(opts->frames), true, [&] {
    if (gInterrupted) return true;
    if (script && !script->failure().empty()) return true;
    if (opts->seconds > 0) {
      std::chrono::duration<double> ran = std::chrono::steady_clock::now() - started;
      if (ran.count() >= opts->seconds) return true;
    }
    return false;
  });
  const bool scriptFailed = script && !script->failure().empty();
  if (auto s = renderers->summary(); !s.empty()) std::printf("launcher: %s\n", s.c_str());
  lk::host().loop.setInput({});
  // Everything the run started stops here, while all it touches still exists: the static
  // objects of the process are destroyed after main returns, in an order of their own.
  lk::shutDownApp();
  renderers.reset();
  return scriptFailed ? 1 : 0;
}
