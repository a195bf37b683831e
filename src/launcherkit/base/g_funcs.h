#pragma once
// Pauses for use inside tasks, and the 64-bit conversion the message code uses.
//
// The launcher counts 60 frames per second: `SleepSecs` waits whole frames, so its real
// length follows the frame rate; `SleepSecsByClock` waits by the steady clock.
#include <cstdint>
#include <optional>

#include "runtime/Task.h"

namespace lk {

// Yields `frames` times; a fractional count counts its whole part, 0 or less does not yield.
Task<> Sleep(double frames);
// Sleep(floor(secs * 60)).
Task<> SleepSecs(double secs);
// Deadline = now + secs * 1000 ms, taken at the call; yields three times in any case, then
// while the deadline is later than the steady clock.
Task<> SleepSecsByClock(double secs);

// The decimal text of a 64-bit value, as a number (loses precision beyond 2^53).
std::optional<double> Int64ToNumber(int64_t value);

}  // namespace lk
