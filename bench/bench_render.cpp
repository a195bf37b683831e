// One frame of the login screen drawn offscreen by the software renderer (its layout with a
// message box over it, 1280 x 720), with the draw list built from the scene each time, against
// building the draw list alone and against a frame whose picture did not change (which the
// window and the picture writer skip). Frames per second are the items-per-second counter.
// Beside them, what drawing one text anew costs (a frame pays it only for a text it has not
// drawn before): in the first font alone, and in fallback fonts, shaped, cut into lines.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/engine/ui/Text.h"
#include "platform/fs/FileUtils.h"
#include "platform/render/Fonts.h"
#include "platform/render/OffscreenRenderer.h"

namespace {

struct Screen {
  Screen() {
    lk::resetHost();
    lk::fileUtils().setSearchPaths({std::string(LK_ASSETS_DIR) + "/src/"});
    scene = lk::engine::Scene::create();
    lk::host().director.runWithScene(scene);
    for (const char* layout : {"launcherkit/res/studio/csb/LoginLayer.csb",
                               "launcherkit/res/studio/csb/MsgBoxBaseLayer.csb"})
      if (auto n = lk::engine::LayoutLoader::createNode(layout)) scene->addChild(n);
    if (auto t = scene->findChildAs<lk::engine::Text>("text")) t->setString("网络连接失败，请检查网络后重试");
  }
  ~Screen() {
    scene.reset();
    lk::resetHost();
  }
  std::shared_ptr<lk::engine::Scene> scene;
};

void BM_OffscreenFrame(benchmark::State& state) {
  Screen screen;
  lk::render::OffscreenRenderer picture(1280, 720);
  picture.paintRunningScene();  // textures and glyphs made once, as a window would
  for (auto _ : state) picture.paintRunningScene();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OffscreenFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_DrawListOnly(benchmark::State& state) {
  Screen screen;
  for (auto _ : state) benchmark::DoNotOptimize(lk::render::buildRunningSceneDrawList());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawListOnly)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// What an idle frame costs: the list is built and compared with the last one, nothing drawn.
void BM_UnchangedFrame(benchmark::State& state) {
  Screen screen;
  const auto last = lk::render::buildRunningSceneDrawList();
  for (auto _ : state) {
    auto now = lk::render::buildRunningSceneDrawList();
    benchmark::DoNotOptimize(now == last);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_TextDrawnAnew(benchmark::State& state) {
  static const char* const kTexts[] = {"网络连接失败，请检查网络后重试",
                                       "เชื่อมต่อเครือข่ายไม่สำเร็จ โปรดลองอีกครั้ง",
                                       "हिन्दी বেঙ্গল ဗမာစာ"};
  const char* text = kTexts[state.range(0)];
  lk::render::Fonts fonts;
  SDL_FreeSurface(fonts.render(text, 30, 300, lk::render::LineAlign::Center));  // fonts opened
  for (auto _ : state)
    SDL_FreeSurface(fonts.render(text, 30, 300, lk::render::LineAlign::Center));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextDrawnAnew)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
