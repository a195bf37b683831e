// The desktop host's command line, run as a child process the way a shell runs it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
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

// An input script that is not a readable regular file is a bad option, not an empty script
// played to the end; a script's control bytes reach the error lines escaped.
TEST(LauncherProgram, InputScriptsThatCannotBePlayedAreRefusedAndTheirBytesEscaped) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "lk-program-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  fs::create_directories(dir / "scripts");
  std::ofstream(dir / "bad-line.txt") << "wait 1\n\x1b[2Jklick\x07\n";
  std::ofstream(dir / "bad-path.txt") << "tap nowhere\x1b[2J\x07\n";
  struct Case {
    fs::path script;
    int exitCode;
    std::string said;  // on stderr for a bad option, on stdout for a failed command
  };
  const Case cases[] = {
      {dir / "scripts", 2,
       "launcher: " + (dir / "scripts").string() + ": a folder, not an input script"},
      {"/dev/null", 2, "launcher: /dev/null: not a regular file"},
      {dir / "missing.txt", 2, "launcher: " + (dir / "missing.txt").string() + ": no such file"},
      {dir / "bad-line.txt", 2, "line 2: unknown command \"\\x1b[2Jklick\\x07\""},
      {dir / "bad-path.txt", 1, "input line 1: no node at nowhere\\x1b[2J\\x07"},
  };
  for (const auto& c : cases) {
    auto run = test::runProgram(kLauncher, {"--input", c.script.string(), "--writable",
                                            (dir / "writable").string(), "--frames", "600"});
    ASSERT_TRUE(run.exited) << c.script << ": signal " << run.signal;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.script;
    const std::string& said = c.exitCode == 2 ? run.err : run.out;
    EXPECT_NE(said.find(c.said), std::string::npos) << c.script << ":\n" << said;
    EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("\x1b[2J"), std::string::npos) << c.script;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace lk
