// The desktop host: runs the launcher on the host loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcherkit/FramePump.h"
#include "platform/Host.h"
#include "runtime/EngineBridge.h"

int main(int argc, char** argv) {
  long frames = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::atol(argv[++i]);
  }
  lk::connectEngineToRuntime();
  lk::mainLoopCallback(lk::gUpdate);
  lk::host().loop.run(static_cast<uint64_t>(frames), true);
  return 0;
}
