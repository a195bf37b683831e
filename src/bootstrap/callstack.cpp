/*
 * Formats each error handed to the traceback handler, logs it and reports it through UploadData.
 * Both installers set the same handler slot, so the later call decides whether the banner is also
 * kept.
 */
#include "bootstrap/callstack.h"

#include <memory>

#include "bootstrap/Statistical.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/Traceback.h"

namespace lk {

namespace {

constexpr const char* kLastErrorSlot = "last_error";

void handleError(const std::string& message, const std::string& trace, bool keepLastError) {
  const std::string banner = errorBanner(message, trace);
  if (keepLastError) env().set(kLastErrorSlot, std::make_shared<std::string>(banner));
  print(banner);
  // The banner is passed as an argument because a percent sign in an error message would otherwise
  // be read as a format directive.
  cclog("%s", banner.c_str());
  // The trace is part of the reason, so the same message raised from two places counts as two
  // different errors for the reporter's duplicate check.
  nlohmann::json fields = {{"result", true}, {"reason", message + "\n" + trace}};
  UploadData("ScriptError", fields);
}

}  // namespace

std::string errorBanner(const std::string& message, const std::string& trace) {
  const std::string rule(40, '-');
  return rule + "\n" + "SCRIPT ERROR: " + message + "\n" + trace + "\n" + rule + "\n";
}

void installEntryTraceback() {
  setTracebackHandler([](const std::string& m, const std::string& t) { handleError(m, t, false); });
}

void loadCallstack() {
  env().set(kLastErrorSlot, std::make_shared<std::string>());
  setTracebackHandler([](const std::string& m, const std::string& t) { handleError(m, t, true); });
}

std::string last_error() {
  auto v = env().get<std::string>(kLastErrorSlot);
  return v ? *v : std::string();
}

}  // namespace lk
