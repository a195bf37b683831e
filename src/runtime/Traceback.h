#pragma once
// Error capture at the boundaries of work.
//
// Code raises `ScriptError` (through `Raise`) where the launcher's model "raises an error";
// the error carries the stack trace of the place it was raised. Boundaries (a task, a
// per-frame function, an event listener, a state switch, a network handler, an HTTP
// completion) catch everything and hand it on: shell work to `Traceback` (the global error
// handler, which the package's error module installs: it logs and reports), pooled tasks to
// their own handler, which only logs.
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace lk {

class ScriptError : public std::runtime_error {
 public:
  explicit ScriptError(const std::string& msg);
  // The stack trace where the error was raised, as text.
  const std::string& trace() const { return trace_; }

 private:
  std::string trace_;
};

[[noreturn]] void Raise(const std::string& msg);

// The stack trace of the caller, as text, one frame a line.
std::string currentStackTrace(int skip = 0);

// Message and trace of a caught exception; the trace is the raise site's for a ScriptError
// and the catch site's for anything else.
struct CaughtError {
  std::string message;
  std::string trace;
};
CaughtError describeCurrentException();
CaughtError describeException(const std::exception_ptr& e);

// The global error handler. The default one prints both to the log.
using TracebackHandler = std::function<void(const std::string& msg, const std::string& trace)>;
void setTracebackHandler(TracebackHandler handler);
void Traceback(const std::string& msg, const std::string& trace);

// Runs `fn`; an error it raises goes to Traceback and the call returns false.
bool protectedCall(const std::function<void()>& fn);

}  // namespace lk
