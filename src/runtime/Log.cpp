#include "runtime/Log.h"

#include <cstdio>

#include "platform/Report.h"

namespace lk {

namespace {
LogSink gSink;
}

void setLogSink(LogSink sink) { gSink = std::move(sink); }

void consoleLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void logLine(std::string_view line) {
  if (gSink)
    gSink(line);
  else
    consoleLine(line);
}

// The platform services log through this log as soon as it is linked in (see Report.h).
namespace {
[[maybe_unused]] const bool gPlatformLogInstalled = (setPlatformLog(&logLine), true);
}

}  // namespace lk
