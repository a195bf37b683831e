#pragma once
// A folder of resource files for one test, found by the engine's resource lookup: a name is
// looked up as a file below the folder, or below the project's assets/src/ when
// `alsoAssets` is set (so tests can load the layouts the app ships).
#include <filesystem>
#include <string>

namespace lk::test {

class TempResources {
 public:
  explicit TempResources(bool alsoAssets = false);
  ~TempResources();
  TempResources(const TempResources&) = delete;
  TempResources& operator=(const TempResources&) = delete;

  // Writes a file below the folder (creating folders as needed); returns its full path.
  std::string write(const std::string& name, const std::string& content);
  void remove(const std::string& name);
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace lk::test
