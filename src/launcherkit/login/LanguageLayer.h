#pragma once
// `LanguageLayer`: the full-screen language chooser (module
// "launcherkit.src.login.LanguageLayer"), shown through `BottomLayer` at start-up when no
// language has been chosen yet and the navigation configuration offers more than one.
//
// The layer is its layout, "launcherkit/res/studio/csb/LanguageLayer.csb", made through the
// screen kit (which also translates it): "bg", "panel" holding the list view "list" with the
// item template "item" (a check box "check" and a text label "text") and the button
// "_lang_btn_ok".
//
// On entering the scene it lists the configured languages (`ConfigParam.Language`, in order,
// each by its display name) and picks the first. Every pick (a tap on a box, and the pick on
// entry) selects that box alone, stores the language id in `SettingData` and in the
// user-defaults integer "language", rebuilds the per-language search paths, calls the
// lobby's `G_SetExchangeSearchPaths` when it has defined one, reloads the scene's textures
// and tells the settings' listeners (`SettingData::Dispatch`), and translates the layer again
// with the dictionary as it is (which is not reloaded here). A box cannot be cleared by a
// tap: it selects itself again. OK calls the done callback and nothing else; the layer stays
// until the next bottom layer replaces it.
//
// `GetSelLangId` gives the id of the selected code, 1 ("cn") when the code is not in the
// language table (not the 2 that `Name2Id` gives).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcherkit/base/BottomLayer.h"
#include "platform/engine/Node.h"
#include "platform/engine/ui/CheckBox.h"
#include "platform/engine/ui/ListView.h"

namespace lk {

// The lobby's hook for its own search paths, when it has defined one (Env slot
// "G_SetExchangeSearchPaths").
using ExchangeSearchPathsFn = std::function<void()>;
inline constexpr const char* kExchangeSearchPathsSlot = "G_SetExchangeSearchPaths";

class LanguageLayer : public engine::Layer {
 public:
  static constexpr const char* kModule = "launcherkit.src.login.LanguageLayer";
  static constexpr const char* kGlobal = "LanguageLayer";
  static constexpr const char* kLayout = "launcherkit/res/studio/csb/LanguageLayer.csb";

  // A new chooser on its layout; nullptr when the layout cannot be loaded.
  static std::shared_ptr<LanguageLayer> create();
  static ScreenClass screenClass();
  // Registers the module; it returns the screen class.
  static void registerModule();

  std::string kind() const override { return "LanguageLayer"; }
  void onEnter() override;
  void onExit() override;

  void SetDoneCbk(std::function<void()> cbk) { cbk_ = std::move(cbk); }
  int GetSelLangId() const;
  std::string GetSelLang() const;
  void SetSelLang(const std::string& code);
  void LanguageChange(const std::string& code);
  void UpdateList();
  void SetLangList(const std::vector<std::string>& codes);
  void SetItemInfo(const engine::Node::Ptr& item, const std::string& code);
  void InitUI();
  void AdjustUI();
  void OnBtnOkClick();

  // The listed items, in order, with their codes and boxes (for tests and the scene dump).
  struct Item {
    std::weak_ptr<engine::Node> node;
    std::string lang;
    std::weak_ptr<engine::CheckBox> ui_check;
  };
  const std::vector<Item>& items() const { return items_; }

 private:
  void onEntered();
  std::weak_ptr<engine::ListView> ui_list_;
  engine::Node::Ptr ui_item_;  // the template, held from InitUI until the layer leaves
  std::function<void()> cbk_;
  std::vector<Item> items_;
};

}  // namespace lk
