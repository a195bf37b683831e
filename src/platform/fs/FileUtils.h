#pragma once
// The file utilities: where the app's files are and how a name becomes a path.
//
// Two roots matter. The default resource root is the folder the app ships with (read-only
// in spirit); the writable path is the per-user folder where everything the app downloads or
// saves lives. Both paths end in "/".
//
// A relative file name is looked up through the ordered search paths: the first search path
// whose folder holds the file wins. A relative search path is taken relative to the default
// resource root. The search paths start as the single default resource root. A found name
// is kept in a lookup cache until `purgeCachedEntries`; every change of the search paths
// purges it too, but a file that appears in an earlier folder after a lookup is only seen
// after a purge. A name that no search path holds is taken as it is (absolute, or relative to
// the working folder) when a file exists there.
//
// Failures are values: reads give std::nullopt, writes and folder operations give false.
// Every write replaces the target atomically: the data goes to a temporary file beside the
// target, which is flushed to disk and then renamed onto the target, so a reader (or the next
// run after a crash) sees the old file or the new one, never half of one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lk {

class FileUtils {
 public:
  FileUtils();

  // The per-user folder for saved and downloaded files, ending in "/". By default
  // $XDG_DATA_HOME/launcher/ (or ~/.local/share/launcher/). The folder is not created here.
  const std::string& getWritablePath() const { return writablePath_; }
  void setWritablePath(std::string path);

  // The app's own resource folder, ending in "/".
  const std::string& getDefaultResourceRootPath() const { return defaultRoot_; }
  void setDefaultResourceRootPath(std::string path);

  // Search paths, front first. Each stored path ends in "/"; a path given without one gets
  // one. Adding a path that is already there adds it again (the first copy wins a lookup).
  const std::vector<std::string>& getSearchPaths() const { return searchPaths_; }
  void setSearchPaths(const std::vector<std::string>& paths);
  enum class Where { Front, Back };
  void addSearchPath(std::string path, Where where = Where::Back);
  // Removes every entry equal to the path (after the "/" rule).
  void removeSearchPath(std::string path);
  void purgeCachedEntries() { cache_.clear(); }

  // The full path of a file name (see above), or "" when the file is nowhere.
  std::string fullPathForFilename(const std::string& filename);
  bool isFileExist(const std::string& filename);
  // A folder given relative is looked up through the search paths like a file.
  bool isDirectoryExist(const std::string& dirPath);
  static bool isAbsolutePath(std::string_view path) { return !path.empty() && path[0] == '/'; }

  std::optional<std::string> getStringFromFile(const std::string& filename);
  std::optional<std::vector<uint8_t>> getDataFromFile(const std::string& filename);
  std::optional<uint64_t> getFileSize(const std::string& filename);

  // Writes replace the file atomically; the parent folder must exist.
  bool writeStringToFile(std::string_view data, const std::string& fullPath);
  bool writeDataToFile(const std::vector<uint8_t>& data, const std::string& fullPath);
  static bool writeFileAtomic(const std::string& fullPath, std::string_view data);

  // Creates the folder and every missing parent; true when it exists afterwards.
  bool createDirectory(const std::string& dirPath);
  // Removes the folder with everything in it; true when it is gone afterwards.
  bool removeDirectory(const std::string& dirPath);
  // True when the file is gone afterwards (also when it was never there).
  bool removeFile(const std::string& fullPath);
  // Moves a file or folder, replacing a file at the new name.
  bool renameFile(const std::string& oldFullPath, const std::string& newFullPath);
  bool renameFile(const std::string& dir, const std::string& oldName, const std::string& newName);
  // The entries of a folder as full paths, sorted; folders end in "/". Empty when the folder
  // cannot be read.
  std::vector<std::string> listFiles(const std::string& dirPath);

 private:
  static std::string withSlash(std::string path);
  std::string resolveSearchPath(const std::string& searchPath) const;

  std::string writablePath_;
  std::string defaultRoot_;
  std::vector<std::string> searchPaths_;
  std::unordered_map<std::string, std::string> cache_;
};

// The one FileUtils of the process.
FileUtils& fileUtils();
// Drops it and starts a fresh one with the default paths (tests).
void resetFileUtils();

// Whether a path that came from outside (a manifest key, an archive entry) may be joined to a
// storage folder: not empty, relative, no ".." component, no backslash (another system's
// separator) and no NUL byte (which would cut the path short). Such a path cannot leave the
// folder it is joined to; symbolic links inside the folder are the caller's concern.
bool isSafeRelativePath(std::string_view path);

}  // namespace lk
