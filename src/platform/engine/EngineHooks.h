#pragma once
// How the engine layer reaches the log and the error handler, which live in the layer above.
//
// The engine prints a few lines of its own (a missing layout file, a node added without a
// child) and calls user code at its boundaries (touch handlers, actions, per-frame updates,
// node events). Lines go to the log hook; an error that leaves user code goes to the error
// hook and ends only that call. Until the runtime connects its log and error handler
// (`connectEngineToRuntime`), lines go to the console and errors are printed there.
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace lk::engine {

using LogHook = void (*)(std::string_view line);
using ErrorHook = void (*)(std::exception_ptr error);

void setLogHook(LogHook hook);
void setErrorHook(ErrorHook hook);

void log(std::string_view line);
// The line, then the stack trace of the caller as a second line.
void logWithTrace(std::string_view line);
// The stack trace of the caller as text ("stack traceback:" and one frame a line).
std::string stackTrace(int skip = 0);

// Runs `fn`; an error leaving it goes to the error hook and the result is false.
bool guardedCall(const std::function<void()>& fn);

}  // namespace lk::engine
