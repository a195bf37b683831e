/*
 * Installs two functions as the engine's hooks; exceptions pass through describeException first,
 * which supplies the message and trace that Traceback takes.
 */
#include "runtime/EngineBridge.h"

#include "platform/engine/EngineHooks.h"
#include "runtime/Log.h"
#include "runtime/Traceback.h"

namespace lk {

namespace {

void toLog(std::string_view line) { logLine(line); }

void toTraceback(std::exception_ptr error) {
  auto e = describeException(error);
  Traceback(e.message, e.trace);
}

}  // namespace

void connectEngineToRuntime() {
  engine::setLogHook(&toLog);
  engine::setErrorHook(&toTraceback);
}

}  // namespace lk
