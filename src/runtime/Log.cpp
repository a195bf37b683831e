#include "runtime/Log.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/Report.h"

namespace lk {

namespace {
LogSink gSink;
LogSink gConsole;
}  // namespace

void setLogSink(LogSink sink) { gSink = std::move(sink); }

void setConsoleSink(LogSink sink) { gConsole = std::move(sink); }

void consoleLine(std::string_view line) {
  if (gConsole) {
    gConsole(line);
    return;
  }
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

void cclog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, again);
    text.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(again);
  print(text);
}

namespace detail {

std::string numberText(double v) {
  // Whole numbers that fit print without a fraction, as the scripts' integers did.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
    return std::to_string(static_cast<int64_t>(v));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.14g", v);
  return buf;
}

}  // namespace detail

// The platform services log through this log as soon as it is linked in (see Report.h).
namespace {
[[maybe_unused]] const bool gPlatformLogInstalled = (setPlatformLog(&logLine), true);
}

}  // namespace lk
