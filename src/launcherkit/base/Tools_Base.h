#pragma once
// The package's screen kit `Tools_Base`: the design size and the screen's scale factors, a copy
// of the language table, the making of screen nodes from layout files, the click handling of
// buttons, the package's message box, the counted waiting overlay, a click debounce and the
// text checks of the account and password forms.
//
// Module `launcherkit.src.base.Tools_Base`: each load makes a fresh table (the scale fields are
// taken from the visible size at that moment, the wait count starts at 0) and publishes the
// language table as the global `LangDef`; the package main assigns it to the global
// `Tools_Base`. Code reaches it through `Tools_Base::global()` each time, never keeping an
// old one: the login screen and the lobby update load the module again.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "launcherkit/base/LangDef.h"
#include "platform/Host.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/engine/Node.h"
#include "platform/engine/Types.h"
#include "runtime/Translate.h"

namespace lk {

class WaitingLayer;

class Tools_Base {
 public:
  static constexpr const char* kModule = "launcherkit.src.base.Tools_Base";
  static constexpr const char* kGlobal = "Tools_Base";

  // A fresh table, as loading the module makes it.
  Tools_Base();
  // Registers the module's loader (and the language table's) with the module cache.
  static void registerModule();
  // The global `Tools_Base`, or nullptr before the package main has set it.
  static std::shared_ptr<Tools_Base> global();

  const double DesignedX = 1280.0;
  const double DesignedY = 720.0;
  engine::Size visibleSize;
  double ScaleX = 1, ScaleY = 1, ScaleMax = 1, ScaleMin = 1;
  // The language table's fields (ids and `Languages`).
  LangDef langs;
  const std::vector<LanguageRecord>& Languages() const { return langs.Languages; }
  int waiting_cnt = 0;
  std::weak_ptr<WaitingLayer> waiting_layer;

  // Scale by the larger (AdjustBg) or smaller (AdjustCenter) ratio of the visible size now
  // to the design size; the position is not touched.
  static void AdjustBg(const engine::Node::Ptr& bgNode);
  static void AdjustCenter(const engine::Node::Ptr& centerNode);

  // The id of the code, LANG_EN (2) for a code no language has; the code of the id, "en"
  // for an id no language has.
  int Name2Id(const std::string& name) const;
  std::string Id2Name(int id) const;

  // Without a file a plain full-screen layer, else the node loaded from the layout file
  // (nothing, logged by the loader, when the file is missing or bad); its texts marked for
  // translation are translated.
  static engine::Node::Ptr CreateNode(const std::optional<std::string>& csbFileName);
  static engine::Node::Ptr CreateLayer(const std::optional<std::string>& csbFileName) {
    return CreateNode(csbFileName);
  }
  // The node factory of the package's screen classes: a new T that is the layout (or a plain
  // full-screen layer without a file), translated; nullptr when the layout cannot be loaded.
  template <class T>
  static std::shared_ptr<T> CreateLayerAs(const std::optional<std::string>& csbFileName);

  // The buttons' click handling: scale 0.95 while pressed (also on every move), and on a
  // release on the button the click sound, scale 1.0, then the handler; a cancelled touch
  // only scales back to 1.0. A node that is not a widget is logged and left alone.
  static void AddClickEvent(const engine::Node::Ptr& btn, std::function<void()> handler);

  // A new package message box showing `msg`: two buttons when both callbacks are given, one
  // OK button otherwise.
  void ShowMsgBox(const std::string& msg, std::function<void()> on_confirm = {},
                  std::function<void()> on_cancel = {});

  // Opens and closes one wait; the overlay stays while at least one wait is open.
  void ShowWaiting();
  void HideWaiting();

  static void SaveConfigParam() {}

  // True when the text holds only ASCII letters and digits and its length in bytes lies
  // between the bounds, both included. Bounds the wrong way round are reported as a script
  // error and give false.
  static bool formatString(const std::string& str, long lowest, long highest);
  // True when the click is accepted: `time` seconds or more have passed on the wall clock
  // since the object's last accepted click (recorded on it as "click_time"). A recorded time
  // that lies in the future (the clock was set back) does not block.
  static bool PreventContinuousClick(const engine::Node::Ptr& button, double time = 0.5);
  // The number of UTF-8 characters, counted by lead bytes.
  static int GetStringWordNum(const std::string& str);
  // True when any byte is 32 or below; prints "text:" and the text on the console only.
  static bool HasSpace(const std::string& text);
};

template <class T>
std::shared_ptr<T> Tools_Base::CreateLayerAs(const std::optional<std::string>& csbFileName) {
  static_assert(std::is_base_of_v<engine::Node, T>);
  auto node = std::make_shared<T>();
  if (csbFileName) {
    if (!engine::LayoutLoader::loadInto(node, *csbFileName)) return nullptr;
  } else {
    node->setContentSize(host().director.getVisibleSize());
  }
  TR_Node(node);
  return node;
}

}  // namespace lk
