/*
 * Creates the single Host on first use and replaces it on request.
 */
#include "platform/Host.h"

namespace lk {

namespace {
std::unique_ptr<Host> gHost;
}

Host& host() {
  if (!gHost) gHost = std::make_unique<Host>();
  return *gHost;
}

// References taken from host() earlier dangle afterwards.
void resetHost() {
  gHost.reset();
  gHost = std::make_unique<Host>();
}

void mainLoopCallback(std::function<void()> fn) { host().loop.setFrameHook(std::move(fn)); }

}  // namespace lk
