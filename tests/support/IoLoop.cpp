#include "support/IoLoop.h"

#include <chrono>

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
    if (pred()) return true;
    waitForIo(limits.waitPerFrameMs);
  }
  return pred();
}

void runFramesIo(int frames, int waitPerFrameMs) {
  for (int i = 0; i < frames; ++i) {
    host().loop.runFrame();
    waitForIo(waitPerFrameMs);
  }
}

}  // namespace lk::test
