#pragma once
// A test fixture for the screen kit: frames with the package's frame pump, a running scene,
// the app's shipped resources on the search paths, a fresh `Tools_Base` and `gSound` as the
// package main sets them, and a driver that taps as a person would.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bootstrap/MsgBoxBaseLayer.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/base/LangDef.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/g_sound.h"
#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/UiDriver.h"
#include "platform/render/HeadlessRenderer.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/LoopTest.h"
#include "support/TempResources.h"

namespace lk::test {

class KitTest : public LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    // Module values survive between tests; each test loads them afresh.
    for (const char* m : {Tools_Base::kModule, LangDef::kModule, GSound::kModule,
                          bootstrap::MsgBoxBaseLayer::kModule})
      modules().drop(m);
    mainLoopCallback(gUpdate);
    TempResources::addAssetsSearchPath();
    scene = engine::Scene::create();
    host().director.runWithScene(scene);
    loadKit();
    driver = std::make_unique<engine::UiDriver>();
  }
  void TearDown() override {
    driver.reset();
    if (auto s = GSound::global()) s->shutdown();
    scene.reset();
    LoopTest::TearDown();
  }

  // Loads Tools_Base and gSound as the package main does, from the visible size now.
  void loadKit() {
    Tools_Base::registerModule();
    modules().drop(Tools_Base::kModule);
    env().set(Tools_Base::kGlobal, modules().require<Tools_Base>(Tools_Base::kModule));
    GSound::registerModule();
    modules().drop(GSound::kModule);
    modules().require(GSound::kModule);
  }
  std::shared_ptr<Tools_Base> tools() const { return Tools_Base::global(); }
  engine::AudioEngine& audio() { return host().director.getAudioEngine(); }
  int clicksPlayed() {
    int n = 0;
    for (const auto& c : audio().calls())
      if (c.op == "play" && c.path == GSound::kClickPath) ++n;
    return n;
  }
  std::string dump() const { return render::dumpRunningScene(); }

  std::shared_ptr<engine::Scene> scene;
  std::unique_ptr<engine::UiDriver> driver;
  TempResources res;
};

}  // namespace lk::test
