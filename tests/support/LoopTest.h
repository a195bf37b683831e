#pragma once
// The base of every test that runs frames.
//
// It installs a VirtualClock (60 frames per second), a fresh Host, and a log sink that
// keeps every printed line in `logs`. At the end it checks that the test left nothing
// alive: no pooled task, no task state at all, no scheduler entry, no deferred work, no
// per-frame function. A test that means to leave something running must stop it itself.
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

  VirtualClock clock_;
  std::vector<std::string> logs;
  bool checkNothingLeft = true;

 private:
  Clock* previousClock_ = nullptr;
};

}  // namespace lk::test
