#pragma once
// File operations of the asset manager. They may run on its worker thread, so they touch
// nothing but the file system and report every failure as a value.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lk::assets {

std::optional<std::string> readWholeFile(const std::string& path);
// Writes `data` to `path`, creating the parent folders; false when any step fails, with the
// errno of the failure in `error` when given.
bool writeWholeFile(const std::string& path, std::string_view data, int* error = nullptr);
// The cause of a failed write for a log line, from its errno: "no space left on the device"
// for a full disk.
std::string describeWriteError(int error);
// Writes to `path` + ".tmp", flushes it to disk and renames it onto `path`, so a reader sees
// the old content or the new one, never a part. The errno of a failure goes to `error` when
// given.
bool writeFileAtomically(const std::string& path, std::string_view data, int* error = nullptr);
// Like writeFileAtomically, but the flush to disk is left to a background thread, so the
// call never waits for the disk (the frame thread writes the hot-update record this way). A
// kill still leaves the old content or the new, never a part: the rename is atomic.
bool writeFileAtomicallyFlushLater(const std::string& path, std::string_view data);
// Returns once every file written by writeFileAtomicallyFlushLater before the call is on disk.
void waitForBackgroundFlushes();
bool makeFolders(const std::string& path);

// A file written piece by piece (a download as it arrives, an archive entry as it is
// unpacked). `open` creates the parent folders and never follows a link at the file itself;
// a sink that is destroyed without `close` removes what it wrote.
class FileSink {
 public:
  FileSink() = default;
  ~FileSink();
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  bool open(const std::string& path);
  bool write(std::string_view data);
  // Closes the file and keeps it; false (and the file removed) when any write failed.
  bool close();
  bool isOpen() const { return fd_ >= 0; }
  // The errno of the first failure of open, write or close; 0 while none failed.
  int error() const { return error_; }

 private:
  int fd_ = -1;
  bool ok_ = true;
  int error_ = 0;
  std::string path_;
};
// Removes a file or a whole folder; a missing one is no error.
bool removePath(const std::string& path);
// Renames `from` onto `to`, creating the parent folders of `to`.
bool movePath(const std::string& from, const std::string& to);
bool isRegularFile(const std::string& path);

// True when `root` + `rel` crosses a symbolic link below `root` (an existing component of
// `rel` that is a link, the file itself included). Writing there could leave the folder.
bool crossesSymlink(const std::string& root, std::string_view rel);

// The MD5 of a file or of bytes, as 32 lowercase hexadecimal digits. A missing or unreadable
// file gives nothing.
std::optional<std::string> md5OfFile(const std::string& path);
std::string md5OfBytes(std::string_view data);

// Folder path with exactly one final "/".
std::string withSlash(std::string path);

// Tests make writes fail to play a full disk: while set, every write whose target path the
// predicate accepts fails as a full disk would (after creating nothing, with errno ENOSPC);
// so does a move onto such a path.
void setWriteFailureForTesting(std::function<bool(const std::string& path)> fails);

}  // namespace lk::assets
