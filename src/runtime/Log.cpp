#include "runtime/Log.h"

#include <cstdio>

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

}  // namespace lk
