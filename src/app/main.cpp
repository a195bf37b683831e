// The desktop host: runs the launcher on the host loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcherkit/FramePump.h"
#include "platform/Host.h"
#include "platform/engine/Node.h"
#include "runtime/EngineBridge.h"

int main(int argc, char** argv) {
  long frames = 0;
  bool printScene = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
      frames = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--print-scene"))
      printScene = true;
  }
  lk::connectEngineToRuntime();
  // The start-up shell runs an empty first scene; the screens are added to it later.
  lk::host().director.runWithScene(lk::engine::Scene::create());
  lk::mainLoopCallback(lk::gUpdate);
  uint64_t ran = lk::host().loop.run(static_cast<uint64_t>(frames), true);
  if (printScene) {
    auto scene = lk::host().director.getRunningScene();
    std::printf("frames: %llu\nrunning scene: %s with %zu children\n",
                static_cast<unsigned long long>(ran), scene ? scene->kind().c_str() : "none",
                scene ? scene->getChildrenCount() : 0);
  }
  return 0;
}
