/*
 * Reads the system clocks for RealClock, steps VirtualClock once per frame, and holds the pointer
 * through which callers reach the current clock.
 */
#include "platform/Clock.h"

#include <chrono>

namespace lk {

int64_t RealClock::steadyMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double RealClock::wallSeconds() const {
  using namespace std::chrono;
  return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

void VirtualClock::beginFrame() {
  Clock::beginFrame();
  steadyNs_ += nsPerFrame_;
}

namespace {
RealClock gRealClock;
Clock* gClock = &gRealClock;
}  // namespace

Clock& clock() { return *gClock; }

// The caller must install another clock before destroying `c`, or clock() returns a dangling
// reference.
Clock* setClock(Clock* c) {
  Clock* old = gClock;
  gClock = c ? c : &gRealClock;
  return old;
}

int64_t NowSteadyEpochMS() { return clock().steadyMs(); }

std::string Int64ToString(int64_t value) { return std::to_string(value); }

}  // namespace lk
