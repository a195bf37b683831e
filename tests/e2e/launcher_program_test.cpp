// The desktop host's command line, run as a child process the way a shell runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace lk {
namespace {

const std::string kLauncher = std::string(LK_BUILD_DIR) + "/src/launcher";

// A limit that is not a number is a bad option (exit 2), never a run without a limit.
TEST(LauncherProgram, LimitsThatAreNotNumbersAreBadOptions) {
  const std::vector<std::vector<std::string>> cases = {
      {"--frames", "abc"}, {"--frames", "12x"},   {"--frames", "-3"},  {"--frames", ""},
      {"--seconds", "abc"}, {"--seconds", "inf"}, {"--seconds", "-1"}, {"--seconds", "1e999"},
  };
  for (const auto& args : cases) {
    auto run = test::runProgram(kLauncher, args);
    ASSERT_TRUE(run.exited) << args[0] << " " << args[1] << ": signal " << run.signal;
    EXPECT_EQ(run.exitCode, 2) << args[0] << " " << args[1];
    EXPECT_NE(run.err.find("launcher: " + args[0] + " needs a"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace lk
