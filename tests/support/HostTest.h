#pragma once
// The base of tests that drive the launcher against the simulated host application.
//
// On top of LoopTest (fresh writable area, user defaults and globals): the package's frame
// pump as the frame hook, a fresh temporary resource root (removed at the end), no modules
// left from earlier tests, and a check at the end that every host callback was delivered.
#include <string>

#include "platform/host/HostBridge.h"
#include "support/LoopTest.h"

namespace lk::test {

class HostTest : public LoopTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  bridge::HostApp& app() { return bridge::hostApp(); }
  void usePlatform(bridge::TargetPlatform p) { app().setPlatform(p); }
  // Loads one of samples/host/*.json into the simulated hosts.
  void loadSampleHost(const std::string& name);
  // Writes a file below the resource root or the writable area; returns its full path.
  std::string writeResource(const std::string& rel, const std::string& bytes);
  std::string writeWritable(const std::string& rel, const std::string& bytes);

  std::string resources_;  // ends with "/"
};

}  // namespace lk::test
