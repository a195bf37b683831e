// The msgtool program itself, run as a child process the way a shell runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace lk::msgtool {
namespace {

// A reader that has gone before the output is written (`msgtool list | true`): the write
// fails, and the program says so and exits 2 instead of being ended by SIGPIPE.
TEST(MsgToolProgram, OutputToAReaderThatHasGoneFailsWithAMessage) {
  const std::string exe = std::string(LK_BUILD_DIR) + "/tools/msgtool";
  ASSERT_EQ(::access(exe.c_str(), X_OK), 0) << exe;
  int out[2], err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  ::close(out[0]);  // nobody reads the output
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);  // a shell starts programs with the default
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execl(exe.c_str(), exe.c_str(), "list", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(said.find("msgtool: the output could not be written"), std::string::npos) << said;
}

}  // namespace
}  // namespace lk::msgtool
