#include "launcherkit/PackageLog.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <system_error>

#include "bootstrap/ReportSources.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_funcs.h"
#include "platform/Clock.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/Log.h"

namespace lk {

namespace {

struct LogState {
  std::shared_ptr<LogRing> ring = std::make_shared<LogRing>();
  std::deque<std::string> queue;
  std::string path;  // the writer's file, once a writer was started
  // False once the writer has given up: lines then go to the ring and the console only.
  bool queueing = true;
};

std::shared_ptr<LogState>& state() {
  static std::shared_ptr<LogState> s;
  return s;
}

std::string localTimeStamp() {
  auto secs = static_cast<std::time_t>(std::floor(clock().wallSeconds()));
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "[%Y/%m/%d %H:%M:%S]", &tm);
  return std::string(buf, n);
}

void stopQueueing(LogState& st) {
  st.queueing = false;
  st.queue.clear();
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file already over the limit is begun afresh; anything else is appended to.
File openLogFile(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  const bool huge = !ec && size > kLogFileMaxBytes;
  return File(std::fopen(path.c_str(), huge ? "w+b" : "ab"));
}

Task<> writerBody(std::shared_ptr<LogState> st, std::string path) {
  File file = openLogFile(path);
  if (!file) {
    stopQueueing(*st);
    print("open log file failed:", path);
    co_return;
  }
  for (;;) {
    // Lines printed while writing (the failure line below) wait for the next pass.
    auto lines = std::move(st->queue);
    st->queue.clear();
    bool ok = true;
    for (const auto& line : lines) {
      if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size() ||
          std::fputc('\n', file.get()) == EOF) {
        ok = false;
        break;
      }
    }
    if (ok && !lines.empty()) ok = std::fflush(file.get()) == 0;
    if (!ok) {
      stopQueueing(*st);
      print("write log file failed:", path);
      co_return;
    }
    co_await SleepSecs(0.05);
  }
}

}  // namespace

void installPackageLog() {
  auto st = std::make_shared<LogState>();
  state() = st;
  env().set(kLastLogsSlot, st->ring);
  setLogSink([st](std::string_view line) {
    st->ring->emplace_back(line);
    if (st->ring->size() > kLastLogsMax) st->ring->pop_front();
    if (st->queueing) st->queue.emplace_back(line);
    consoleLine(localTimeStamp() + std::string(line));
  });
}

void uninstallPackageLog() {
  setLogSink({});
  env().erase(kLastLogsSlot);
  state().reset();
}

std::string get_log_path() {
  const auto& src = reportSources();
  auto ask = [](const auto& source) -> decltype(source()) {
    if (!source) return std::nullopt;
    try {
      return source();
    } catch (...) {
      return std::nullopt;
    }
  };
  // On external storage the file is named after the package, so apps sharing the storage
  // keep separate logs; without a package name it stays in the writable area.
  if (ask(src.hasStoragePermission).value_or(false)) {
    auto dir = ask(src.externalPath);
    auto pkg = ask(src.packageName);
    if (dir && pkg) return *dir + "/" + *pkg + "_GAME_LOG.txt";
  }
  std::string dir = fileUtils().getWritablePath();
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir + "/GAME_LOG.txt";
}

TaskRef startLogWriter(const std::string& path) {
  auto st = state();
  if (!st) {
    installPackageLog();
    st = state();
  }
  st->path = path;
  return go(writerBody, st, path);
}

TaskRef start_log() { return startLogWriter(get_log_path()); }

size_t queuedLogLines() { return state() ? state()->queue.size() : 0; }

void writeQueuedLogLines() {
  auto st = state();
  if (!st || !st->queueing || st->path.empty() || st->queue.empty()) return;
  // Appended whatever the file's size: the writer decided at its start whether to begin afresh.
  File file(std::fopen(st->path.c_str(), "ab"));
  if (!file) return;
  for (const auto& line : st->queue) {
    if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size() ||
        std::fputc('\n', file.get()) == EOF)
      break;
  }
  st->queue.clear();
}

}  // namespace lk
