#pragma once
// Connects the engine layer to the runtime: the engine's own log lines go to the launcher's
// log (`logLine`), and errors raised inside engine callbacks (touch handlers, actions, node
// events, per-frame updates) go to the global error handler (`Traceback`), which logs them
// with their stack trace. The host calls this once at start; test fixtures call it in set-up.
namespace lk {

void connectEngineToRuntime();

}  // namespace lk
