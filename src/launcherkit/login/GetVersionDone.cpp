#include "launcherkit/login/LoginStrip.h"

#include "runtime/Log.h"

namespace lk {

// The lobby update and the hand-over come with the downloaded lobby; until then an accepted
// login ends here with one log line.
Task<void> GetVersionDone(std::weak_ptr<LoginStrip> screen) {
  (void)screen;
  logLine("GetVersionDone: login accepted; the lobby update and hand-over are not part of "
          "this build");
  co_return;
}

}  // namespace lk
