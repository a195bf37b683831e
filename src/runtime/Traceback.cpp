#include "runtime/Traceback.h"

#include <boost/stacktrace.hpp>
#include <sstream>

#include "platform/Report.h"
#include "runtime/Log.h"

namespace lk {

// Not inlined, so that the frames it skips are the ones its callers expect.
[[gnu::noinline]] std::string currentStackTrace(int skip) {
  // Skip this function's own frame as well.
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

ScriptError::ScriptError(const std::string& msg)
    : std::runtime_error(msg), trace_(currentStackTrace(1)) {}

void Raise(const std::string& msg) { throw ScriptError(msg); }

CaughtError describeException(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const ScriptError& err) {
    return {err.what(), err.trace()};
  } catch (const std::exception& err) {
    return {err.what(), currentStackTrace(1)};
  } catch (...) {
    return {"unknown error", currentStackTrace(1)};
  }
}

CaughtError describeCurrentException() { return describeException(std::current_exception()); }

namespace {
TracebackHandler gHandler;
bool gInHandler = false;
}  // namespace

void setTracebackHandler(TracebackHandler handler) { gHandler = std::move(handler); }

void Traceback(const std::string& msg, const std::string& trace) {
  // An error raised by the handler itself must not recurse or escape into the frame loop.
  if (gInHandler || !gHandler) {
    logLine(msg);
    logLine(trace);
    return;
  }
  gInHandler = true;
  try {
    gHandler(msg, trace);
  } catch (...) {
    auto inner = describeCurrentException();
    logLine("error in error handler: " + inner.message);
  }
  gInHandler = false;
}

bool protectedCall(const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (...) {
    auto e = describeCurrentException();
    Traceback(e.message, e.trace);
    return false;
  }
}

// Errors that escape callbacks run by the platform services (an HTTP completion) reach the
// global error handler like those of any other boundary (see Report.h).
namespace {
void reportPlatformError(std::exception_ptr error) {
  auto e = describeException(error);
  Traceback(e.message, e.trace);
}
[[maybe_unused]] const bool gPlatformErrorsInstalled =
    (setPlatformErrorHandler(&reportPlatformError), true);
}  // namespace

}  // namespace lk
