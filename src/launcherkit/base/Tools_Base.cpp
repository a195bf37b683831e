/*
 * Implements the screen helpers: scaling to the visible size, language lookups, node creation,
 * click handling, message boxes, the waiting overlay and text checks. Most helpers are stateless;
 * an instance holds its scale factors, its copy of the language table and the wait count with a
 * weak reference to the overlay. Each `ShowWaiting` must be paired with one `HideWaiting`, since
 * the last one removes the overlay. The click debounce keeps its time on the button itself, so
 * buttons do not block each other.
 */
#include "launcherkit/base/Tools_Base.h"

#include <algorithm>

#include "launcherkit/base/g_sound.h"
#include "launcherkit/msg/MsgBoxBaseLayer.h"
#include "launcherkit/msg/WaitingLayer.h"
#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/ui/ClickScaling.h"
#include "platform/engine/ui/Widget.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"

namespace lk {

using engine::Node;

namespace {

engine::Size visibleSizeNow() { return host().director.getVisibleSize(); }

double ratioX(engine::Size v) { return v.width / 1280.0; }
double ratioY(engine::Size v) { return v.height / 720.0; }

}  // namespace

Tools_Base::Tools_Base() : visibleSize(visibleSizeNow()) {
  ScaleX = ratioX(visibleSize);
  ScaleY = ratioY(visibleSize);
  ScaleMax = std::max(ScaleX, ScaleY);
  ScaleMin = std::min(ScaleX, ScaleY);
  // The language table is a module of its own; loading this one loads it and publishes it.
  LangDef::registerModule();
  if (auto defs = modules().require<LangDef>(LangDef::kModule)) {
    // The fields are copied, so this object's lookups do not follow later changes to the published
    // table.
    langs = *defs;
    env().set(LangDef::kGlobal, defs);
  }
}

void Tools_Base::registerModule() {
  LangDef::registerModule();
  if (modules().canLoad(kModule)) return;
  modules().registerLoader(
      kModule, [](const std::string&) -> std::any { return std::make_shared<Tools_Base>(); });
}

std::shared_ptr<Tools_Base> Tools_Base::global() { return env().get<Tools_Base>(kGlobal); }

void Tools_Base::AdjustBg(const Node::Ptr& bgNode) {
  if (!bgNode) return;
  const auto v = visibleSizeNow();
  // The larger ratio makes a design-sized background cover the screen: at 1600x720 the ratios are
  // 1.25 and 1.0, so it scales by 1.25, while `AdjustCenter` takes 1.0 to keep its content inside.
  bgNode->setScale(std::max(ratioX(v), ratioY(v)));
}

void Tools_Base::AdjustCenter(const Node::Ptr& centerNode) {
  if (!centerNode) return;
  const auto v = visibleSizeNow();
  centerNode->setScale(std::min(ratioX(v), ratioY(v)));
}

int Tools_Base::Name2Id(const std::string& name) const {
  for (const auto& l : Languages())
    if (l.name == name) return l.id;
  return LangDef::LANG_EN;
}

std::string Tools_Base::Id2Name(int id) const {
  for (const auto& l : Languages())
    if (l.id == id) return l.name;
  // Agrees with the fallback of `Name2Id`: id 0 gives "en", which maps back to 2.
  return "en";
}

Node::Ptr Tools_Base::CreateNode(const std::optional<std::string>& csbFileName) {
  Node::Ptr node =
      csbFileName ? engine::LayoutLoader::createNode(*csbFileName) : engine::Layer::create();
  if (!node) return nullptr;
  TR_Node(node);
  return node;
}

void Tools_Base::AddClickEvent(const Node::Ptr& btn, std::function<void()> handler) {
  // A null `btn` also ends up in the branch below, where it is logged as "nil".
  auto widget = std::dynamic_pointer_cast<engine::Widget>(btn);
  if (!widget) {
    print("Tools_Base.AddClickEvent: ", btn ? btn->getName() : std::string("nil"),
          " is not a button");
    return;
  }
  engine::setClickScaling(widget, std::move(handler), [] {
    if (auto sound = GSound::global()) sound->clickSound();
  });
}

void Tools_Base::ShowMsgBox(const std::string& msg, std::function<void()> on_confirm,
                            std::function<void()> on_cancel) {
  auto box = MsgBoxBaseLayer::create(*this);
  if (box) box->ShowMsgBox(msg, std::move(on_confirm), std::move(on_cancel));
}

void Tools_Base::ShowWaiting() {
  auto layer = waiting_layer.lock();
  // An overlay that someone else took off the scene is no longer the one to show.
  if (layer && !layer->getParent()) layer.reset();
  if (!layer) {
    layer = WaitingLayer::create();
    if (auto scene = host().director.getRunningScene()) scene->addChild(layer);
    waiting_layer = layer;
    // Waits counted on a lost overlay do not carry over to the new one.
    waiting_cnt = 0;
  }
  layer->setVisible(true);
  ++waiting_cnt;
}

void Tools_Base::HideWaiting() {
  --waiting_cnt;
  // With two waits open, the first call leaves 1 and returns; the second reaches 0 and removes the
  // overlay.
  if (waiting_cnt > 0) return;
  if (auto layer = waiting_layer.lock()) layer->removeFromParent();
  waiting_layer.reset();
  // A surplus call brings the count to -1; this puts it back to 0.
  waiting_cnt = 0;
}

bool Tools_Base::formatString(const std::string& str, long lowest, long highest) {
  if (lowest > highest)
    Traceback("Tools_Base.formatString : lowest > highest", currentStackTrace());
  for (unsigned char c : str) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  const long n = static_cast<long>(str.size());
  // Only single-byte characters get this far, so the byte length is also the character count.
  return n >= lowest && n <= highest;
}

bool Tools_Base::PreventContinuousClick(const Node::Ptr& button, double time) {
  if (!button) {
    print("需要传入按钮记录时间");
    return false;
  }
  const double now = clock().wallSeconds();
  const double last = button->userValue<double>("click_time").value_or(0.0);
  // With a last click at 100.0 and `time` 0.5, a click at 100.3 is refused and 100.5 is accepted.
  // A refused click is not recorded, so rapid clicking does not prolong the block.
  if (now >= last && now - last < time) return false;
  button->setUserValue("click_time", now);
  return true;
}

int Tools_Base::GetStringWordNum(const std::string& str) {
  int count = 0;
  size_t i = 0;
  while (i < str.size()) {
    const auto c = static_cast<unsigned char>(str[i]);
    size_t len;
    if (c >= 1 && c <= 127)
      len = 1;
    else if (c >= 128 && c <= 223)
      len = 2;
    else if (c >= 224 && c <= 239)
      len = 3;
    else if (c >= 240 && c <= 247)
      len = 4;
    else
      return count;  // 0, or 248 to 255: the count stops here
    ++count;
    // Continuation bytes are skipped unchecked: lengths 1, 2 and 3 make six bytes count as 3. A
    // character cut off at the end still counts, as `i` just passes the size and ends the loop.
    i += len;
  }
  return count;
}

bool Tools_Base::HasSpace(const std::string& text) {
  consoleLine("text:" + text);
  // Without the cast, bytes above 127 would be negative where `char` is signed, and UTF-8 text
  // would count as having spaces.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

}  // namespace lk
