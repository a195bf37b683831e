#pragma once
// Runs a program of the build as a child process, the way a shell runs it, and collects
// how it ended and what it wrote.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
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

// How a program started in the background ended.
struct ProgramEnd {
  bool exited = false;  // ended by exit (false: by a signal)
  int exitCode = -1;
  int signal = 0;
};

// Where a program started in the background stands among the process groups.
enum class ProcessGroup {
  // In the test's own group; a signal reaches the program alone.
  Shared,
  // A group of its own, as a shell gives a command it starts, with every signal at its
  // default: a Ctrl-C reaches the whole group, and what is left of the group after the
  // program's end was left by the program.
  Own,
};

// This process's environment with `changes` applied: "NAME=value" sets NAME, a bare "NAME"
// drops it.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes);

// A program started in the background: standard input empty, standard output and standard
// error to files (made afresh) that can be read while it runs. A program still running when
// this goes is killed, with its group when it has one of its own, and reaped.
class SpawnedProgram {
 public:
  // `argv[0]` is the program's path; `environment` is all the program sees of one.
  SpawnedProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::filesystem::path& outFile, const std::filesystem::path& errFile,
                 ProcessGroup group = ProcessGroup::Shared);
  ~SpawnedProgram();
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  bool started() const { return id_ > 0; }
  // The program's process id until it has been reaped, -1 after.
  pid_t pid() const { return pid_; }
  // With a group of its own: the group's id, which stays after the program has been
  // reaped (for what the program left in it); -1 otherwise.
  pid_t group() const { return group_ == ProcessGroup::Own ? id_ : -1; }
  // How it ended, once it has been reaped.
  const std::optional<ProgramEnd>& end() const { return end_; }

  std::string out() const;
  std::string err() const;

  // `sig` to the program alone, while it has not been reaped.
  void signal(int sig) const;
  // `sig` to the program's own group, even after the program has been reaped.
  void signalGroup(int sig) const;
  // Waits for the end, at most `timeout` of real time; true when the program has ended and
  // been reaped (or never started).
  bool waitForEnd(std::chrono::milliseconds timeout);
  // `sig` to the program alone, then waits for its end, however long it takes.
  void stop(int sig);

 private:
  void reaped(int status);

  std::filesystem::path outFile_, errFile_;
  ProcessGroup group_;
  pid_t id_ = -1;
  pid_t pid_ = -1;
  std::optional<ProgramEnd> end_;
};

}  // namespace lk::test
