#include "bootstrap/LoadingLayer.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/Host.h"
#include "platform/engine/Action.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/engine/ResourceFiles.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/Translate.h"

namespace lk::bootstrap {

using namespace engine;

namespace {

std::shared_ptr<nlohmann::json> buildConfig() { return env().get<nlohmann::json>("BuildConfig"); }

}  // namespace

std::shared_ptr<LoadingLayer> LoadingLayer::create() {
  auto layer = std::make_shared<LoadingLayer>();
  if (!LayoutLoader::loadInto(layer, kLayout)) return nullptr;
  TR_Node(layer);
  return layer;
}

void LoadingLayer::onEnter() {
  Node::onEnter();
  InitUI();
  AdjustUI();
  // The update callback holds the layer weakly, so the scheduler does not keep it alive.
  std::weak_ptr<LoadingLayer> weak = std::static_pointer_cast<LoadingLayer>(shared_from_this());
  scheduleUpdate([weak](double) {
    if (auto self = weak.lock()) self->OnTick();
  });
}

void LoadingLayer::onExit() {
  unscheduleUpdate();
  Node::onExit();
}

bool LoadingLayer::InitUI() {
  auto panel = getChildByName("panel");
  auto percent =
      panel ? std::dynamic_pointer_cast<Text>(panel->getChildByName("percent")) : nullptr;
  auto bar =
      panel ? std::dynamic_pointer_cast<LoadingBar>(panel->getChildByName("loading_bar")) : nullptr;
  auto barBg =
      panel ? std::dynamic_pointer_cast<ImageView>(panel->getChildByName("bar_fg")) : nullptr;
  if (!percent || !bar || !barBg) {
    print("LoadingLayer: ", kLayout, " lacks panel/percent, panel/loading_bar or panel/bar_fg");
    return false;
  }
  percent_ = percent;
  loadingBar_ = bar;
  barBg_ = barBg;
  tips_ = std::dynamic_pointer_cast<Text>(panel->getChildByName("tips"));

  showLoading(false);
  putBarAt(0);

  auto logo = std::dynamic_pointer_cast<ImageView>(findChild("logo"));
  const std::string customLogo = resourceFullPath(kCustomLogo);
  if (logo && !customLogo.empty()) logo->loadTexture(customLogo);
  auto config = buildConfig();
  if (logo && config && config->is_object()) {
    auto it = config->find("ShowLoadingLogo");
    if (it != config->end() && it->is_boolean() && !it->get<bool>()) logo->setVisible(false);
  }
  if (config && config->is_object()) {
    auto it = config->find("CustomLoginBg");
    if (it != config->end() && it->is_string()) {
      const std::string bgPath = resourceFullPath(it->get<std::string>());
      auto bg = std::dynamic_pointer_cast<ImageView>(findChild("bg"));
      if (bg && !bgPath.empty()) bg->loadTexture(bgPath);
    }
  }
  return true;
}

void LoadingLayer::AdjustUI() {
  const Size v = host().director.getVisibleSize();
  // On a 1600 x 720 screen sx is 1.25 and sy is 1: the background takes 1.25 and covers the whole
  // width, while the panel takes 1 and still fits the height.
  const double sx = v.width / 1280.0, sy = v.height / 720.0;
  if (auto bg = getChildByName("bg")) {
    bg->setScale(std::max(sx, sy));
    bg->setPosition(v.width / 2, v.height / 2);
  }
  if (auto panel = getChildByName("panel")) {
    panel->setScale(std::min(sx, sy));
    panel->setPosition(v.width / 2, v.height / 2);
  }
}

void LoadingLayer::setRate(double rate) {
  auto bar = loadingBar();
  if (!bar) return;
  rate = std::clamp(rate, 0.0, 1.0);
  // A rate of 0.456 heads for 45, and 1.45 is clamped to 1 and heads for 100.
  const double to = std::floor(rate * 100);
  // Started again from where the bar stands at every call, the move would only close in on
  // the percent and never show it.
  if (!move_.expired() && moveTo_ == to) return;
  // move_ is weak, so it expires once the finished action is released; the same rate may then
  // start a new move.
  move_ = bar->runAction(ProgressTo::create(0.3, to));
  moveTo_ = to;
}

void LoadingLayer::setRateAtOnce(double rate) {
  auto bar = loadingBar();
  if (!bar) return;
  if (auto move = move_.lock()) bar->stopAction(move);
  move_.reset();
  moveTo_ = -1;
  putBarAt(std::floor(std::clamp(rate, 0.0, 1.0) * 100));
}

void LoadingLayer::putBarAt(double percent) {
  if (auto bar = loadingBar()) bar->setPercent(percent);
  // The per-frame update has run already when a task sets the bar late in a frame, so that
  // frame would be drawn with the new bar beside the old text.
  OnTick();
}

void LoadingLayer::OnTick() {
  auto p = percent();
  auto bar = loadingBar();
  if (!p || !bar) return;
  // A bar in mid-move at 45.9 reads "45%", so the text shows 100% only when the bar is really
  // there.
  p->setString(std::to_string(static_cast<int>(std::floor(bar->getPercent()))) + "%");
}

void LoadingLayer::showLoading(bool show) {
  if (auto b = loadingBar()) b->setVisible(show);
  if (auto p = percent()) p->setVisible(show);
  if (auto b = barBg()) b->setVisible(show);
}

void LoadingLayer::setTips(const std::string& msg) {
  if (auto t = tips()) t->setString(msg);
}

void LoadingLayer::setErrorString(const std::string& msg) {
  if (auto p = percent()) p->setString(msg);
}

void LoadingLayer::Test() {
  auto scene = host().director.getRunningScene();
  auto layer = create();
  if (!scene || !layer) return;
  scene->addChild(layer);
  layer->showLoading(true);
  // The rates are counted in whole hundredths, so that 0.2 is 0.2 and not the sum of five
  // steps that falls just short of it.
  auto step = std::make_shared<int>(0);
  std::weak_ptr<LoadingLayer> weak = layer;
  auto& scheduler = host().director.getScheduler();
  // The callback must unschedule itself, but its id is known only after schedule returns; the
  // shared cell lets the closure read the id later.
  auto entry = std::make_shared<Scheduler::EntryId>(0);
  *entry = scheduler.schedule(
      [weak, step, entry](double) {
        auto self = weak.lock();
        // Step 0 gives -80 and step 9 gives 145; step 10 gives 170, which ends the run. setRate
        // clamps the first four rates to 0 and the last two to 1.
        const int hundredths = -80 + 25 * *step;
        // The entry also ends when the layer has gone before the last step, since nothing else
        // unschedules it here.
        if (!self || hundredths > 145) {
          host().director.getScheduler().unschedule(*entry);
          if (self) self->removeFromParent();
          return;
        }
        self->setRate(hundredths / 100.0);
        ++*step;
      },
      0.5);
}

}  // namespace lk::bootstrap
