#include "launcherkit/base/g_funcs.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/Clock.h"
#include "platform/NumberCast.h"

namespace lk {

Task<> Sleep(double frames) {
  if (!(frames >= 1)) co_return;  // also catches NaN
  // More frames than a counter holds (an infinite sleep) is a wait that never ends, until
  // the task is cancelled.
  auto n = truncatedInRange<int64_t>(frames);
  if (!n)
    for (;;) co_await yield();
  for (int64_t i = 0; i < *n; ++i) co_await yield();
}

Task<> SleepSecs(double secs) { co_await Sleep(std::floor(secs * 60.0)); }

Task<> SleepSecsByClock(double secs) {
  const double deadline = static_cast<double>(NowSteadyEpochMS()) + secs * 1000.0;
  for (int i = 0; i < 3; ++i) co_await yield();
  while (deadline > static_cast<double>(NowSteadyEpochMS())) co_await yield();
}

std::optional<double> Int64ToNumber(int64_t value) {
  std::string text = Int64ToString(value);
  char* end = nullptr;
  double d = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return d;
}

}  // namespace lk
