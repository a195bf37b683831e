/*
 * Passes the engine's log lines and caught errors through two replaceable function pointers, and
 * formats stack traces for the log. Both pointers start at the console versions and go back to
 * them when set to null, so callers never test them. The console error printer writes through log,
 * so it follows a replaced log hook.
 */
#include "platform/engine/EngineHooks.h"

#include <boost/stacktrace.hpp>
#include <cstdio>
#include <sstream>

namespace lk::engine {

namespace {

void consoleLog(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void consoleError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    log(e.what());
  } catch (...) {
    log("unknown error");
  }
}

LogHook gLog = &consoleLog;
ErrorHook gError = &consoleError;

}  // namespace

void setLogHook(LogHook hook) { gLog = hook ? hook : &consoleLog; }
void setErrorHook(ErrorHook hook) { gError = hook ? hook : &consoleError; }

void log(std::string_view line) { gLog(line); }

std::string stackTrace(int skip) {
  // The extra 1 leaves out this function's own frame; logWithTrace passes 1 to drop itself as
  // well. At most 64 frames are kept.
  boost::stacktrace::stacktrace st(static_cast<std::size_t>(skip) + 1, 64);
  std::ostringstream os;
  os << "stack traceback:";
  for (const auto& frame : st) {
    os << "\n\t" << frame.name();
    auto file = frame.source_file();
    if (!file.empty()) os << " at " << file << ":" << frame.source_line();
  }
  return os.str();
}

void logWithTrace(std::string_view line) {
  log(line);
  log(stackTrace(1));
}

bool guardedCall(const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (...) {
    gError(std::current_exception());
    return false;
  }
}

}  // namespace lk::engine
