/*
 * Runs one frame's steps in turn, testing each network hook separately, so a pump with only one
 * function set works too.
 */
#include "launcherkit/FramePump.h"

#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_updates.h"

namespace lk {

namespace {
NetPump gPump;
}

void setNetPump(NetPump pump) { gPump = std::move(pump); }

void gUpdate() {
  if (gPump.update) gPump.update();
  if (gPump.dispatchStep) gPump.dispatchStep();
  gUpdates_Exec();
  goexec();
  if (gPump.update) gPump.update();
}

}  // namespace lk
