#pragma once
// The global error handler and its banner.
//
// The launcher's scripts call their global error handler `__G__TRACKBACK__`; in C++ that
// name is reserved (two underscores), so the handler is `lk::Traceback` (runtime/Traceback.h)
// and this module installs what it does with `setTracebackHandler`. Every boundary of work
// that the launcher protects (shell tasks, per-frame functions, event listeners, UI state
// switches, HTTP completions of the shell, the package main) hands its error to it.
//
// What the handler does with an error:
//   1. builds the banner: 40 "-", "SCRIPT ERROR: " and the message, the stack trace, 40 "-";
//   2. keeps it in `last_error` (from the shell's load of this module on; the entry
//      script's first handler does not);
//   3. prints it, as one log entry;
//   4. writes it a second time through `cclog`, as literal text;
//   5. sends a "ScriptError" report through `UploadData` when the reporter is loaded, with
//      `result` true and `reason` = the message, a line break and the stack trace.
// It never raises: every source it reads may be missing, and Traceback itself keeps an
// error raised inside the handler from escaping into the frame loop.
#include <string>

namespace lk {

// The banner of one script error, line breaks included.
std::string errorBanner(const std::string& message, const std::string& trace);

// The entry script's first handler: banner and report, no `last_error`.
void installEntryTraceback();

// Loading the error module (the shell's `bootstrap.src.callstack`, and the package's own
// copy, which replaces it): `last_error` becomes "" and the handler that keeps it is installed.
void loadCallstack();

// The global `last_error` (Env slot "last_error"): "" after the module loads, then the banner
// of the last error handled; nothing before the module has loaded.
std::string last_error();

}  // namespace lk
