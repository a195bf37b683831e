#pragma once
// The base of every test that runs frames.
//
// It installs a VirtualClock (60 frames per second), a fresh Host, fresh file utilities whose
// writable path is a new empty folder of the test's own (`writableDir`, removed at the end;
// the user-defaults store reopens there on first use), and sinks that keep every logged line
// in `logs` and every console-only line in `console`. At the end it checks that the test left
// nothing alive: no pooled task, no shell task, no task state at all, no scheduler entry, no
// deferred work, no per-frame function, no HTTP request under way, no wait of the screen kit
// left open. A test that means to leave something running must stop it itself. Global state a
// test may have changed (the error handler, the package's log, the UI states, the report
// sources, the globals) is reset.
//
// Network tests run frames against real loopback sockets with `runUntilIo` (IoLoop.h), which
// waits briefly for I/O between frames under a frame limit and a real-time watchdog. The
// virtual clock keeps moving 1/60 s per frame while it runs, unless the test freezes it:
// - frozen (`freezeClock()`): no time passes however long the I/O takes in real time, so no
//   time-out measured on the clock can fire while the test waits for a loopback server. Use
//   it to wait for "the server holds the request" or "the answer arrived", and to test a
//   time-out exactly: freeze, wait for the I/O the test needs, then move the clock by hand
//   (`clock_.advanceMs`) and run single frames;
// - advancing (the default): for flows whose own steps are timed on the clock (retries,
//   polls), where a test waits for the outcome of several of them.
#include <gtest/gtest.h>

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
  // Stops the virtual clock between explicit `clock_.advanceMs` calls.
  void freezeClock() { clock_.setMsPerFrame(0); }
  // Lines logged that contain `needle`.
  int countLogs(const std::string& needle) const;
  bool logged(const std::string& needle) const { return countLogs(needle) > 0; }
  // Console-only lines that contain `needle`.
  int countConsole(const std::string& needle) const;
  // Routes logged lines into `logs` again (after a test installed a sink of its own).
  void captureLogs();

  VirtualClock clock_;
  std::string writableDir;  // ends in "/"
  std::vector<std::string> logs;
  std::vector<std::string> console;
  bool checkNothingLeft = true;

  // Drops the global state a test may have changed (see above); the files stay.
  void resetGlobals();

 private:
  Clock* previousClock_ = nullptr;
};

}  // namespace lk::test
