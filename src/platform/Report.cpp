#include "platform/Report.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace lk {

namespace {
PlatformLogFn gLog = nullptr;
PlatformErrorFn gError = nullptr;

void consoleLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
}  // namespace

void setPlatformLog(PlatformLogFn fn) { gLog = fn; }
void setPlatformErrorHandler(PlatformErrorFn fn) { gError = fn; }

void platformLog(std::string_view line) {
  if (gLog)
    gLog(line);
  else
    consoleLine(line);
}

void platformError(std::exception_ptr error) {
  try {
    if (gError) {
      gError(error);
      return;
    }
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    platformLog(std::string("error in callback: ") + e.what());
  } catch (...) {
    platformLog("error in callback: unknown error");
  }
}

}  // namespace lk
