/*
 * Children are run in two ways. runProgram forks, gathers both outputs through pipes and returns
 * only after the child has ended, while SpawnedProgram starts one in the background with its
 * outputs going to files. A SpawnedProgram keeps two ids: pid_ is valid until the child is reaped
 * and guards each signal and wait, and id_ stays so that its group can still be reached.
 * waitForEnd and stop both finish through reaped(), which records the end and clears pid_.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "support/ReadFile.h"

extern char** environ;

namespace lk::test {

ProgramRun runProgram(const std::string& exe, const std::vector<std::string>& args) {
  ProgramRun run;
  int out[2], err[2];
  if (::pipe(out) != 0) return run;
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  // Built before the fork, so the child needs no allocation before execv. The pointers borrow from
  // `exe` and `args`.
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);  // a shell starts programs with the default
    const int devNull = ::open("/dev/null", O_RDONLY);
    ::dup2(devNull, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Both pipes are read together, so a child that fills one never waits on the other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&run.out, &run.err};
  int open = 2;
  while (pid > 0 && open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive without readable data; the read then returns 0, which is what closes
      // this side.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, and the clean-up after the loop does not close this one
        // again.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  // Waiting comes after the pipes are drained, because a child blocked on a full pipe would never
  // end.
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    run.exited = WIFEXITED(status);
    if (run.exited) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  return run;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  // Compares names only. With "PATH=/x" and a bare "HOME" as changes, both inherited entries are
  // dropped and only PATH is added back.
  auto changed = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    for (const auto& c : changes)
      if (c.substr(0, c.find('=')) == name) return true;
    return false;
  };
  for (char** e = environ; *e; ++e)
    if (!changed(*e)) env.push_back(*e);
  for (const auto& c : changes)
    if (c.find('=') != std::string::npos) env.push_back(c);
  return env;
}

SpawnedProgram::SpawnedProgram(const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment,
                               const std::filesystem::path& outFile,
                               const std::filesystem::path& errFile, ProcessGroup group)
    : outFile_(outFile), errFile_(errFile), group_(group) {
  if (argv.empty()) return;
  // posix_spawn wants writable char pointers, so these copies supply them and must live until the
  // call returns.
  std::vector<std::string> argStrings = argv, envStrings = environment;
  std::vector<char*> args, envp;
  for (auto& a : argStrings) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (group_ == ProcessGroup::Own) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child leader of a new group whose id equals its pid, which is why group()
    // can return id_.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t allSignals;
    sigfillset(&allSignals);
    posix_spawnattr_setsigdefault(&attr, &allSignals);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data()) == 0) id_ = pid_ = pid;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
}

SpawnedProgram::~SpawnedProgram() {
  // Once the program has been reaped, nothing is killed here, not even what remains in its group;
  // signalGroup is the way to reach that.
  if (pid_ <= 0) return;
  ::kill(group_ == ProcessGroup::Own ? -pid_ : pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string SpawnedProgram::out() const { return readFile(outFile_); }
std::string SpawnedProgram::err() const { return readFile(errFile_); }

void SpawnedProgram::signal(int sig) const {
  // Without the check, a pid_ of -1 would send the signal to every process this one may signal.
  if (pid_ > 0) ::kill(pid_, sig);
}

void SpawnedProgram::signalGroup(int sig) const {
  if (group() > 0) ::kill(-group(), sig);
}

// Checks at least once, so a timeout of 0 is a plain query. After false the program is still
// running and can be waited for again.
bool SpawnedProgram::waitForEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void SpawnedProgram::stop(int sig) {
  if (pid_ <= 0) return;
  ::kill(pid_, sig);
  int status = 0;
  // If the wait fails, pid_ is cleared but end() stays empty, as nothing is known about how it
  // ended.
  if (::waitpid(pid_, &status, 0) == pid_) reaped(status);
  else pid_ = -1;
}

void SpawnedProgram::reaped(int status) {
  ProgramEnd end;
  end.exited = WIFEXITED(status);
  if (end.exited) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  end_ = end;
  pid_ = -1;
}

}  // namespace lk::test
