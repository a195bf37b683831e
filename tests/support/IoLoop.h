#pragma once
// Running frames against real sockets.
//
// Frames on the virtual clock take no real time, while bytes on loopback do. `runUntilIo`
// runs whole host frames until a condition holds, and between frames lets the thread wait
// briefly for a registered descriptor (the network client's, a test server's) to become
// ready, so a test neither spins nor sleeps. Two limits keep a broken test from hanging: a
// number of frames and a real-time watchdog. The watchdog leaves room for a loaded machine
// (a CI run of many test processes at once, a sanitizer build): it only ends a test that
// hangs, and the frame limit is what a test states about the flow.
#include <functional>

namespace lk {
class VirtualClock;
}

namespace lk::test {

struct IoLimits {
  int maxFrames = 5000;
  int realMs = 60000;    // the watchdog
  int waitPerFrameMs = 1;
};

// Runs frames until `pred` holds; false when a limit was reached first.
bool runUntilIo(const std::function<bool()>& pred, IoLimits limits = {});
// Runs frames until `pred` holds, with the virtual clock standing still while an HTTP
// transfer is under way and moving 1/60 s a frame otherwise, so the flow's polls and sleeps
// still run while its time-outs never race loopback sockets. `limits.maxFrames` counts only
// the frames in which the clock moved: however many frames a loaded machine spends waiting
// for a transfer, only the real-time watchdog bounds those. The clock moves 1/60 s a frame
// again after.
bool runUntilSettledIo(VirtualClock& clock, const std::function<bool()>& pred,
                       IoLimits limits = {});
// Runs exactly `frames` frames, waiting for I/O between them.
void runFramesIo(int frames, int waitPerFrameMs = 1);

}  // namespace lk::test
