#pragma once
// The lobby update after login (module "launcherkit.src.login.DownloadingHall", which the
// login screen's module loads with its own).
//
// `DownloadingHall(loading_layer)`, inside the login task: updates the lobby package "hall"
// and the launcher package "launcherkit" side by side where `sDownloadMgr` says they need it,
// with one bar on the login screen's loading screen. Nothing to update: true at once, the
// loading screen untouched. Otherwise both modules are registered and started before the
// manager's first poll, the bar shows the mean of the two modules' best percentages and never
// goes back (a task's starting -1 and the second phase's new task do not move it), the tip
// names the hall's version, and a failed module waits for the other. At the end a bar below
// full jumps to full for 0.4 s and the screen is hidden (never removed). True when every
// started module ended its update.
//
// The end of "launcherkit" calls the global `ReLoadLauncherKit` (Env slot), which loading
// this module sets to the reload after the lobby update: the seven catalogues and `const_def`
// dropped and loaded again, then `Device` and `Tools_Base` anew. That reload is not protected
// here: an error in it reaches the manager, which calls every callback under a protected call
// and then releases the module's task, so the module counts as done, the error is logged and
// reported once, and the reload is not run again at the next poll.
#include <functional>
#include <memory>

#include "bootstrap/LoadingLayer.h"
#include "runtime/Task.h"

namespace lk {

inline constexpr const char* kDownloadingHallModule = "launcherkit.src.login.DownloadingHall";
inline constexpr const char* kReLoadLauncherKitSlot = "ReLoadLauncherKit";
using ReLoadLauncherKitFn = std::function<void()>;

void registerDownloadingHallModule();

Task<bool> DownloadingHall(std::weak_ptr<bootstrap::LoadingLayer> loading_layer);

namespace after_login {
// The second definition of `ReLoadLauncherKit`; raises when a catalogue fails to load.
void ReLoadLauncherKit();
}  // namespace after_login

}  // namespace lk
