#pragma once
// Runs a program of the build as a child process, the way a shell runs it, and collects
// how it ended and what it wrote.
#include <string>
#include <vector>

namespace lk::test {

struct ProgramRun {
  bool exited = false;  // ended by exit (false: by a signal, or it could not start)
  int exitCode = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

// `exe` with `args`, standard input empty; waits for its end.
ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args);

}  // namespace lk::test
