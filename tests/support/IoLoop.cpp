/*
 * Runs host frames on the calling thread while real sockets make progress, pausing for I/O after
 * each frame. A condition, a frame limit or a real-time deadline ends the loops, except in the
 * plain fixed-count one.
 */
#include "support/IoLoop.h"

#include <chrono>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/IoWait.h"

namespace lk::test {

bool runUntilIo(const std::function<bool()>& pred, IoLimits limits) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(limits.realMs);
  for (int i = 0; i < limits.maxFrames; ++i) {
    if (pred()) return true;
    if (steady_clock::now() > deadline) return false;
    host().loop.runFrame();
    // Checked again at once, so a condition met by this frame doesn't pay for another wait.
    if (pred()) return true;
    waitForIo(limits.waitPerFrameMs);
  }
  return pred();
}

bool runUntilSettledIo(VirtualClock& clock, const std::function<bool()>& pred,
                       IoLimits limits) {
  using namespace std::chrono;
  constexpr double kFrameMs = 1000.0 / 60.0;
  const auto deadline = steady_clock::now() + milliseconds(limits.realMs);
  bool held = false;
  for (int moved = 0; moved < limits.maxFrames;) {
    if ((held = pred())) break;
    if (steady_clock::now() > deadline) break;
    // Sampled before the frame: a transfer that starts inside it freezes the clock from the next
    // frame on.
    const bool waiting = host().http.activeCount() > 0;
    clock.setMsPerFrame(waiting ? 0 : kFrameMs);
    host().loop.runFrame();
    if (!waiting) ++moved;
    waitForIo(limits.waitPerFrameMs);
  }
  clock.setMsPerFrame(kFrameMs);
  return held || pred();
}

void runFramesIo(int frames, int waitPerFrameMs) {
  for (int i = 0; i < frames; ++i) {
    host().loop.runFrame();
    waitForIo(waitPerFrameMs);
  }
}

}  // namespace lk::test
