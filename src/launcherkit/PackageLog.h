#pragma once
// The package's log, installed by the package main before anything else prints.
//
// From `installPackageLog()` on, every printed line (`print`, `cclog`, and every line the
// runtime logs) goes, without time stamp, into the ring `last_logs` (the last 1000 lines,
// oldest first, attached to error reports) and into a queue; the console copy alone is
// prefixed with the local time as "[%Y/%m/%d %H:%M:%S]". `start_log()` starts the writer, one
// pool task for the whole run, which appends the queued lines to the log file every 3 frames
// and flushes when it wrote something.
//
// The log file is `GAME_LOG.txt` in the writable area (or "<external path>/<package>_GAME_LOG.txt"
// when the device has storage permission). A file already over 40 MiB when the writer starts
// is begun afresh; it is never trimmed during a run.
//
// Faults: when the file cannot be opened or a write fails, the writer logs one line saying so
// and ends; the queue is emptied and no longer filled (the ring and the console go on), so it
// cannot grow without bound. The file keeps what was written before.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/Task.h"

namespace lk {

inline constexpr size_t kLastLogsMax = 1000;
inline constexpr uintmax_t kLogFileMaxBytes = 41'943'040;  // 40 MiB

// Installs the package's log as the log sink and creates `last_logs`.
void installPackageLog();
// Restores the console logger and forgets the ring and the queue (tests, end of the app).
void uninstallPackageLog();

// The log file's path: "<external path>/<package>_GAME_LOG.txt" when the device has storage
// permission, else "GAME_LOG.txt" in the writable area.
std::string get_log_path();
// Starts the writer, one pool task, for get_log_path() (once, by the package main), or for
// a given path.
TaskRef start_log();
TaskRef startLogWriter(const std::string& path);

// Lines queued for the writer and not written yet.
size_t queuedLogLines();
// Appends the lines still queued to the writer's file at once and empties the queue; nothing
// when no writer was started or the writer has given up. The end of the app calls it once the
// writer and every other task have stopped, so the lines of the last frames (up to three since
// the writer's last pass, and those written as the tasks stopped) are not lost.
void writeQueuedLogLines();

}  // namespace lk
