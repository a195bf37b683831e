#pragma once
// The base of every test that runs frames.
//
// It installs a VirtualClock (60 frames per second), a fresh Host, and sinks that keep every
// logged line in `logs` and every console-only line in `console`. At the end it checks that
// the test left nothing alive: no pooled task, no shell task, no task state at all, no
// scheduler entry, no deferred work, no per-frame function. A test that means to leave
// something running must stop it itself. Global state a test may have changed (the error
// handler, the package's log, the UI states, the report sources, the globals) is reset.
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
  // Lines logged that contain `needle`.
  int countLogs(const std::string& needle) const;
  bool logged(const std::string& needle) const { return countLogs(needle) > 0; }
  // Console-only lines that contain `needle`.
  int countConsole(const std::string& needle) const;
  // Routes logged lines into `logs` again (after a test installed a sink of its own).
  void captureLogs();

  VirtualClock clock_;
  std::vector<std::string> logs;
  std::vector<std::string> console;
  bool checkNothingLeft = true;

 private:
  void resetGlobals();
  Clock* previousClock_ = nullptr;
};

}  // namespace lk::test
