#pragma once
// A default resource root of the test's own, inside its writable folder: the app's files are
// written below "<root>/src/", and the search paths are set to that one folder, as the start-up
// leaves them before the shell adds its own. Call `install()` after the LoopTest set-up.
#include <string>

namespace lk::test {

class ResourceRoot {
 public:
  // Makes "<writableDir>res/" the default resource root and "<root>src/" the search path.
  void install(const std::string& writableDir);
  // Writes "<root>src/<name>", folders included; returns the full path.
  std::string write(const std::string& name, const std::string& content);
  // Writes "<writable>download/src/<name>": a file of a downloaded package tree.
  std::string writeDownloaded(const std::string& name, const std::string& content);
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  std::string writable_;
};

}  // namespace lk::test
