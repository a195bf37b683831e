#pragma once
// The base of every test that runs frames.
//
// It installs a VirtualClock (60 frames per second), a fresh Host, fresh file utilities whose
// writable path is a new empty folder of the test's own (`writableDir`, removed at the end;
// the user-defaults store reopens there on first use), and a log sink that keeps every
// printed line in `logs`. At the end it checks that the test left nothing alive: no pooled
// task, no task state at all, no scheduler entry, no deferred work, no per-frame function,
// no HTTP request under way. A test that means to leave something running must stop it
// itself.
//
// Network tests: `runUntilIo` runs frames and lets the loop wait briefly for real I/O between
// them. Its clock mode is the test's choice:
// - IoClock::Frozen (the default): the virtual clock stands still for the whole run, so
//   however slow the machine, no time-out measured on the clock can fire while the test
//   waits for a loopback server. Use it to wait for "the server has seen the request" or
//   "the answer arrived".
// - IoClock::Advancing: the clock moves its usual 1/60 s per frame while the test waits.
// Time-outs themselves are tested by freezing, waiting for the I/O the test needs, and then
// moving the clock by hand (`clock_.advanceMs`) and running single frames.
// A real-time watchdog (10 s by default) and a frame limit end every run.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace lk::test {

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `n` whole host frames (clock, completions, scheduler, frame hook, deferred).
  void runFrames(int n);
  // Runs frames until `pred` holds, at most `maxFrames`; returns whether it held.
  bool runUntil(const std::function<bool()>& pred, int maxFrames = 600);
  enum class IoClock { Frozen, Advancing };
  // Runs frames until `pred` holds, waiting up to 2 ms of real time for I/O between frames;
  // false when the watchdog or the frame limit ended it first.
  bool runUntilIo(const std::function<bool()>& pred, IoClock mode = IoClock::Frozen,
                  std::chrono::milliseconds watchdog = std::chrono::seconds(10),
                  int maxFrames = 1'000'000);
  // Lines logged that contain `needle`.
  int countLogs(const std::string& needle) const;
  bool logged(const std::string& needle) const { return countLogs(needle) > 0; }

  VirtualClock clock_;
  std::string writableDir;  // ends in "/"
  std::vector<std::string> logs;
  bool checkNothingLeft = true;

 private:
  Clock* previousClock_ = nullptr;
};

}  // namespace lk::test
