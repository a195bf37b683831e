#pragma once
// `LangCombo`: the language drop-down of the login screen (module
// "launcherkit.src.login.LangCombo"). A plain object that works on a node its owner passes to
// `InitNode`; the owner keeps it as long as the screen lives.
//
// Below that node, found anywhere (`findChild`): "tips", "desc" (the text label showing the
// current language), the list view "lang_list" of choices with its item template "item"
// (holding a text label "desc" of its own; "desc" of the drop-down must therefore come before
// "lang_list" in the layout) and the button "btn_down". The button opens and closes the list;
// the list holds one clone of the template per configured language (`ConfigParam.Language`),
// showing its display name. A pick closes the list, shows the name, stores the language id in
// `SettingData` and in the user-defaults integer "language" and calls `OnLangChanged` (also
// when the same language is picked again); rebuilding the search paths is the owner's part.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Node.h"
#include "platform/engine/ui/ListView.h"
#include "platform/engine/ui/Text.h"

namespace lk {

class LangCombo : public std::enable_shared_from_this<LangCombo> {
 public:
  static std::shared_ptr<LangCombo> create() { return std::make_shared<LangCombo>(); }

  void InitNode(const engine::Node::Ptr& node);
  void InitUI();
  void UpdateLangList();
  void OnBtnDownClick();
  void OnLangSelect(const std::string& code);

  // Called with no arguments after a pick has been stored.
  std::function<void()> OnLangChanged;

  engine::Node::Ptr root() const { return root_.lock(); }
  std::shared_ptr<engine::ListView> lang_list() const { return lang_list_.lock(); }
  std::shared_ptr<engine::Text> desc() const { return desc_.lock(); }

 private:
  std::weak_ptr<engine::Node> root_;
  std::weak_ptr<engine::Node> tips_;
  std::weak_ptr<engine::Text> desc_;
  std::weak_ptr<engine::ListView> lang_list_;
  engine::Node::Ptr lang_list_item_;  // the template, kept for cloning
};

}  // namespace lk
