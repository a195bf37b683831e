// The package's log: print's rules, the ring, the time-stamped console copy, the writer and
// its file.
#include "launcherkit/PackageLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "bootstrap/ReportSources.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/Shutdown.h"
#include "launcherkit/base/g_coros.h"
#include "platform/Host.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "support/LoopTest.h"
#include "support/ReadFile.h"

namespace lk {
namespace {

namespace fs = std::filesystem;

using test::readFile;

class PackageLogTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    // The console stamps use local time, so the zone is fixed and tzset applies it. Without this
    // the expected stamps would depend on the machine.
    setenv("TZ", "UTC", 1);
    tzset();
    mainLoopCallback(gUpdate);
    // The process id and test name keep parallel runs apart. A parameterised test's name contains
    // a slash, which gives a nested directory, so create_directories is needed below.
    dir_ = fs::temp_directory_path() /
           ("lk_log_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The writer appends, so a file left by an earlier run under the same process id would spoil
    // the expected contents.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "GAME_LOG.txt").string();
    installPackageLog();
  }
  void TearDown() override {
    // The writer is stopped while the loop still exists and before its directory is removed. Tests
    // that start no writer leave the reference empty.
    if (writer_) writer_->cancel();
    writer_.reset();
    LoopTest::TearDown();
    fs::remove_all(dir_);
  }
  std::shared_ptr<LogRing> ring() { return env().get<LogRing>(kLastLogsSlot); }

  fs::path dir_;
  std::string path_;
  TaskRef writer_;
};

struct PrintCase {
  const char* name;
  std::function<void()> call;
  // nullopt means that nothing is printed at all, while an empty string means that an empty line
  // is printed.
  std::optional<std::string> line;
  friend std::ostream& operator<<(std::ostream& os, const PrintCase& c) { return os << c.name; }
};

class PrintRules : public PackageLogTest, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintRules, LineReachesRingAndConsoleAsTheRulesSay) {
  GetParam().call();
  if (!GetParam().line) {
    EXPECT_TRUE(ring()->empty());
    EXPECT_TRUE(console.empty());
    return;
  }
  ASSERT_EQ(ring()->size(), 1u);
  EXPECT_EQ(ring()->front(), *GetParam().line);
  ASSERT_EQ(console.size(), 1u);
  // Only the console copy has the stamp; the ring holds the bare line. The test clock starts at
  // midnight on 1 January 2026.
  EXPECT_EQ(console[0], "[2026/01/01 00:00:00]" + *GetParam().line);
}

// An empty optional of a real type, which reaches print as a different type from std::nullopt but
// must be treated the same.
const std::optional<int> kAbsentInt;

// An absent or false first argument suppresses the whole line, while zero and true print. A later
// absent argument ends the line there, so "b" is lost. 3.0 prints as 3, and a percent sign inside
// a cclog argument is not formatted a second time.
INSTANTIATE_TEST_SUITE_P(
    Table, PrintRules,
    ::testing::Values(PrintCase{"noArguments", [] { print(); }, std::nullopt},
                      PrintCase{"firstAbsent", [] { print(std::nullopt, "after"); }, std::nullopt},
                      PrintCase{"firstEmptyOptional", [] { print(kAbsentInt, "after"); },
                                std::nullopt},
                      PrintCase{"firstFalse", [] { print(false, "after"); }, std::nullopt},
                      PrintCase{"zero", [] { print(0); }, "0"},
                      PrintCase{"firstTrue", [] { print(true); }, "true"},
                      PrintCase{"stopsAtAbsent", [] { print("a", std::nullopt, "b"); }, "a"},
                      PrintCase{"noSeparators", [] { print("text", 1, true); }, "text1true"},
                      PrintCase{"numbers", [] { print(1.5, " ", 3.0, " ", -7); }, "1.5 3 -7"},
                      PrintCase{"emptyText", [] { print(""); }, ""},
                      PrintCase{"cclogFormats", [] { cclog("%d-%s", 42, "x"); }, "42-x"},
                      PrintCase{"cclogLiteralPercent", [] { cclog("%s", "100%d"); }, "100%d"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageLogTest, RingKeepsTheLastThousandLinesOldestFirst) {
  for (int i = 1; i <= 1001; ++i) print("line ", i);
  auto r = ring();
  ASSERT_EQ(r->size(), kLastLogsMax);
  EXPECT_EQ(r->front(), "line 2");
  EXPECT_EQ(r->back(), "line 1001");
}

TEST_F(PackageLogTest, ConsoleCopyCarriesTheLocalTimeOfTheClock) {
  // 23 h 59 min 58 s is 86,398 s, or 86,398,000 ms, which puts the clock two seconds before
  // midnight.
  clock_.advanceMs(((23 * 60 + 59) * 60 + 58) * 1000.0);
  print("late");
  ASSERT_EQ(console.size(), 1u);
  EXPECT_EQ(console[0], "[2026/01/01 23:59:58]late");
  EXPECT_EQ(ring()->back(), "late");
}

TEST_F(PackageLogTest, ConsoleOnlyLinesStayOutOfRingAndFile) {
  writer_ = startLogWriter(path_);
  consoleLine("data_str:{}");
  print("kept");
  runFrames(1);
  EXPECT_EQ(ring()->size(), 1u);
  EXPECT_EQ(readFile(path_), "kept\n");
  EXPECT_EQ(countConsole("data_str:{}"), 1);
}

// The writer's first pass comes with the first frame; then it sleeps three frames.
TEST_F(PackageLogTest, WriterAppendsTheQueueEveryThreeFramesAndFlushes) {
  print("before start");
  writer_ = startLogWriter(path_);
  // Starting the writer writes nothing yet. The line printed earlier waits in the queue, which
  // fills from installPackageLog on, not from the writer's start.
  EXPECT_EQ(readFile(path_), "");
  runFrames(1);  // pass 1: frame 1
  EXPECT_EQ(readFile(path_), "before start\n");
  print("second");
  // Frames 2 and 3 fall inside the writer's sleep, so the line stays queued and the file is
  // unchanged.
  runFrames(2);
  EXPECT_EQ(readFile(path_), "before start\n");
  EXPECT_EQ(queuedLogLines(), 1u);
  runFrames(1);  // pass 2: frame 4
  EXPECT_EQ(readFile(path_), "before start\nsecond\n");
  EXPECT_EQ(queuedLogLines(), 0u);
  // A line break inside the text is written as it is, with one more added at the end.
  print("multi\nline");
  runFrames(3);  // pass 3: frame 7
  EXPECT_EQ(readFile(path_), "before start\nsecond\nmulti\nline\n");
}

TEST_F(PackageLogTest, LinesQueuedWhenTheAppEndsReachTheFile) {
  writer_ = startLogWriter(path_);
  print("first");
  runFrames(2);  // the writer's pass of frame 1 wrote "first"; the next comes at frame 4
  print("last words");
  go([]() -> Task<> {
    // The loop below never ends, so this destructor runs only when shutdown destroys the task. Its
    // line reaches the file only if the last write comes after the tasks are stopped.
    struct Goodbye {
      ~Goodbye() { print("stopped"); }
    } goodbye;
    for (;;) co_await yield();
  });
  // The task needs one frame to start and build its Goodbye. This is frame 3, so the writer has
  // not yet taken "last words".
  runFrames(1);
  shutDownApp();
  EXPECT_EQ(readFile(path_), "first\nlast words\nstopped\n");
}

struct SizeCase {
  uintmax_t size;
  bool emptied;
  friend std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << c.size; }
};

class LogFileSize : public PackageLogTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LogFileSize, OnlyAFileOverFortyMiBIsBegunAfresh) {
  {
    // The inner scope closes the stream, so "old" is on disk before the file is resized.
    std::ofstream out(path_, std::ios::binary);
    out << "old";
  }
  fs::resize_file(path_, GetParam().size);  // sparse: cheap even at 40 MiB
  print("new");
  writer_ = startLogWriter(path_);
  runFrames(1);
  if (GetParam().emptied) {
    EXPECT_EQ(readFile(path_), "new\n");
  } else {
    // The four extra bytes are "new" and its line break. The first three bytes are then read
    // alone, which avoids loading the whole file.
    EXPECT_EQ(fs::file_size(path_), GetParam().size + 4);
    std::ifstream in(path_, std::ios::binary);
    char head[3];
    in.read(head, 3);
    EXPECT_EQ(std::string(head, 3), "old");
  }
}

// 40 MiB is 40 * 1024 * 1024 = 41,943,040 bytes. A file of exactly that size is kept and appended
// to; one byte more and it is emptied.
INSTANTIATE_TEST_SUITE_P(Table, LogFileSize,
                         ::testing::Values(SizeCase{41'943'041, true}, SizeCase{41'943'040, false},
                                           SizeCase{3, false}));

TEST_F(PackageLogTest, FileThatCannotBeOpenedIsLoggedAndStopsTheQueueOnly) {
  // The directory "missing" is never created, so the file cannot be opened.
  const std::string bad = (dir_ / "missing" / "GAME_LOG.txt").string();
  writer_ = startLogWriter(bad);
  print("queued");
  runFrames(1);
  EXPECT_TRUE(writer_->finished());
  EXPECT_EQ(ring()->back(), "open log file failed:" + bad);
  // Both the waiting line and the failure message are gone from the queue. With no writer left to
  // empty it, later lines must not collect there, though the ring still takes them.
  EXPECT_EQ(queuedLogLines(), 0u);
  for (int i = 0; i < 5000; ++i) print("more ", i);
  EXPECT_EQ(queuedLogLines(), 0u);  // the queue no longer grows
  EXPECT_EQ(ring()->back(), "more 4999");
  int steps = 0;
  go([&]() -> Task<> {
    for (int i = 0; i < 3; ++i) {
      ++steps;
      co_await yield();
    }
  });
  runFrames(4);
  EXPECT_EQ(steps, 3);  // the loop goes on
}

TEST_F(PackageLogTest, WriteFailureIsLoggedAndTheWriterEnds) {
  // Opening this Linux device succeeds but writing to it fails for lack of space, which reaches
  // the write error rather than the open error.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  writer_ = startLogWriter("/dev/full");
  print("line");
  runFrames(1);
  EXPECT_TRUE(writer_->finished());
  EXPECT_EQ(ring()->back(), "write log file failed:/dev/full");
  EXPECT_EQ(queuedLogLines(), 0u);
}

TEST_F(PackageLogTest, AppendsToWhatEarlierRunsWrote) {
  {
    std::ofstream out(path_, std::ios::binary);
    out << "earlier run\n";
  }
  writer_ = startLogWriter(path_);
  print("this run");
  runFrames(1);
  EXPECT_EQ(readFile(path_), "earlier run\nthis run\n");
}

struct PathCase {
  const char* name;
  // nullopt stands for no answer about the permission, which must count the same as a refusal.
  std::optional<bool> permission;
  std::optional<std::string> external;
  std::optional<std::string> package;
  bool onExternal;
  friend std::ostream& operator<<(std::ostream& os, const PathCase& c) { return os << c.name; }
};

class LogPath : public PackageLogTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(LogPath, ExternalStorageOnlyWithPermissionAndAPackageName) {
  const auto& c = GetParam();
  auto& src = reportSources();
  src.hasStoragePermission = [&] { return c.permission; };
  src.externalPath = [&] { return c.external; };
  src.packageName = [&] { return c.package; };
  // The optionals are read only in the external case, because the package name is empty in one of
  // the others.
  const std::string expected = c.onExternal ? *c.external + "/" + *c.package + "_GAME_LOG.txt"
                                            : writableDir + "GAME_LOG.txt";
  EXPECT_EQ(get_log_path(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogPath,
    ::testing::Values(PathCase{"noDevice", std::nullopt, "/sdcard", "com.game", false},
                      PathCase{"noPermission", false, "/sdcard", "com.game", false},
                      PathCase{"permission", true, "/sdcard", "com.game", true},
                      PathCase{"noPackageName", true, "/sdcard", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageLogTest, StartLogWritesToTheWritableArea) {
  // start_log chooses the path itself. No report source is set in this test, and the result is the
  // writable directory.
  writer_ = start_log();
  print("to the writable area");
  runFrames(1);
  EXPECT_EQ(readFile(writableDir + "GAME_LOG.txt"), "to the writable area\n");
}

}  // namespace
}  // namespace lk
