#pragma once
// The package entry (module `launcherkit.src.PackageMain`), loaded by the start-up shell
// once the writable area's download tree stands at the front of the search paths.
//
// Loading it installs the package's log (every line from here on reaches the ring and the
// log file), then runs `main` under the global error handler: the frame pump is registered
// first, the base modules load in their fixed order (`InitRequires`) and take their places
// as globals, the log writer starts, and the start-up task (StartupTask.h) is started; it
// leads on to the login screen.
#include <string>

namespace lk {

inline constexpr const char* kPackageMainModuleName = "launcherkit.src.PackageMain";

// Makes every module of the package loadable by name (the package entry included).
void registerLauncherModules();

// The base load order.
void InitRequires();

// `IsShowLoginFaceBookButton()` of the package's BuildConfig defaults: the value of
// `ShowLoginFaceBookButton`, true when the key is absent.
bool IsShowLoginFaceBookButton();

}  // namespace lk
