#pragma once
// How the platform services reach the log and the error handler of the layer above.
//
// The platform sits below the runtime, so it cannot call `logLine` or `Traceback` itself.
// Instead it sends lines and errors caught at its own boundaries (an HTTP completion
// callback that throws) to two hooks, which the runtime fills in when it is linked in: lines
// go to the runtime's log sink, errors to the global error handler. Until then, or in a
// program without the runtime, lines go to the console and an error prints its message.
// The hooks are plain function pointers, so they are set before any code runs, whatever
// the order in which the program's globals are built.
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace lk {

using PlatformLogFn = void (*)(std::string_view line);
using PlatformErrorFn = void (*)(std::exception_ptr error);

void setPlatformLog(PlatformLogFn fn);
void setPlatformErrorHandler(PlatformErrorFn fn);

// One finished line for the log.
void platformLog(std::string_view line);
// An error that escaped a caller's callback; never throws.
void platformError(std::exception_ptr error);

// Outside text (a server's reply, a stored file) the way one log line may carry it: control
// bytes (below 0x20, and 0x7f) are written as \n, \r, \t or \xHH, so the text can neither
// start lines of its own nor send commands to a terminal; a text longer than `limit` bytes is
// cut to its first bytes (never inside a UTF-8 sequence), followed by "... (N bytes)" with N
// the size of the whole text. A short text without control bytes stays as it is.
inline constexpr std::size_t kLoggedTextLimit = 1024;
std::string loggableText(std::string_view text, std::size_t limit = kLoggedTextLimit);

}  // namespace lk
