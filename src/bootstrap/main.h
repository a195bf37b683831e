#pragma once
// The start-up shell (module `bootstrap.src.main`) and the entry that starts it.
//
// Start-up runs in three stages. The entry prepares the runtime and loads the shell. The
// shell reads the packaging configuration, makes sure a navigation configuration is stored
// (fetching it, with a loading screen and a retry-or-quit dialog), builds `ConfigParam`, and
// hands over to the hot-updatable package: the writable area's "download/src/" goes to the
// front of the search paths, the shell's own four resource paths go, and the package entry
// `launcherkit.src.PackageMain` is loaded, so a downloaded copy of the package's files wins
// over the app's own.
//
// `start` always runs as a task of the shell's runner; a retry from the dialog runs it again
// in a new task, and only one run is ever waiting at a time.
#include <memory>
#include <string>
#include <vector>

#include "bootstrap/LoadingLayer.h"
#include "runtime/Task.h"

namespace lk::bootstrap {

inline constexpr const char* kBuildConfigFile = "bootstrap/src/BuildConfig.json";
inline constexpr const char* kPackageMainModule = "launcherkit.src.PackageMain";

class Bootstrap : public std::enable_shared_from_this<Bootstrap> {
 public:
  // Translation and search paths, then the first scene.
  void main();
  // The empty first scene (`root_scene`), whose enter event starts `start()` in a shell task.
  void game_main();
  Task<> start();
  void show_loading_layer();
  void remove_loading_layer();
  // The retry-or-quit dialog: confirm starts a fresh `start()`, cancel ends the app.
  void tip_retry(const std::string& text);
  void add_search_paths();
  void remove_search_paths();

  std::shared_ptr<LoadingLayer> loading_layer;
  std::vector<std::string> search_paths;
  // How many runs of `start` have begun (the tests check that a retry makes exactly one).
  int startRuns = 0;
};

// Loading the shell module: its modules in their order, then a new shell object whose
// `main()` runs under the global error handler.
void loadShellModule();
// The shell object of this run, or nothing before the shell module has loaded.
std::shared_ptr<Bootstrap> shell();
// Forgets the shell object (tests; the end of the app).
void resetShell();

// The entry: the console log, the line "gggggg", the engine extensions, the first global
// error handler, then the shell module under it.
void runEntry();

}  // namespace lk::bootstrap
