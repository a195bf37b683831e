#pragma once
// Running frames against real sockets.
//
// Frames on the virtual clock take no real time, while bytes on loopback do. `runUntilIo`
// runs whole host frames until a condition holds, and between frames lets the thread wait
// briefly for a registered descriptor (the network client's, a test server's) to become
// ready, so a test neither spins nor sleeps. Two limits keep a broken test from hanging: a
// number of frames and a real-time watchdog.
#include <functional>

namespace lk::test {

struct IoLimits {
  int maxFrames = 5000;
  int realMs = 10000;    // the watchdog
  int waitPerFrameMs = 1;
};

// Runs frames until `pred` holds; false when a limit was reached first.
bool runUntilIo(const std::function<bool()>& pred, IoLimits limits = {});
// Runs exactly `frames` frames, waiting for I/O between them.
void runFramesIo(int frames, int waitPerFrameMs = 1);

}  // namespace lk::test
