#pragma once
// A folder of resource files for one test, put at the front of the file utilities' search
// paths when the first file is written (after the test fixture has reset the file
// utilities). `addAssetsSearchPath` also puts the app's shipped resources (assets/src/) on
// the search paths, behind everything else, so tests can load the layouts the app ships.
#include <filesystem>
#include <string>

namespace lk::test {

class TempResources {
 public:
  TempResources();
  ~TempResources();
  TempResources(const TempResources&) = delete;
  TempResources& operator=(const TempResources&) = delete;

  // Writes a file below the folder (creating folders as needed); returns its full path.
  std::string write(const std::string& name, const std::string& content);
  void remove(const std::string& name);
  const std::filesystem::path& dir() const { return dir_; }

  static void addAssetsSearchPath();

 private:
  void ensureSearched();
  std::filesystem::path dir_;
};

}  // namespace lk::test
