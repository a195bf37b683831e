/*
 * Keeps the label, the settings and the user defaults in step with the language picked from a
 * list. The widgets carry codes such as "en" while storage holds numeric ids, and Tools_Base
 * converts between the two. InitNode comes first, on an object owned by a shared_ptr: InitUI finds
 * the widgets and takes the template out of the list, then UpdateLangList fills the list with
 * clones of it.
 */
#include "launcherkit/login/LangCombo.h"

#include "bootstrap/ConfigParam.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/const_def.h"
#include "launcherkit/data/SettingData.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/Traceback.h"

namespace lk {

using engine::Node;

namespace {

// A temporary const_def stands in when the slot is empty, so a name can be looked up before the
// constants are set.
std::string displayName(const std::string& code) {
  auto c = env().get<const_def>(kConstDefSlot);
  return (c ? c : MakeConstDef())->DisplayNameOf(code);
}

// The code of the language now in the settings; "" when there is no such language.
std::string currentCode() {
  auto settings = env().get<SettingData>(kSettingDataSlot);
  auto tools = Tools_Base::global();
  if (!settings || !tools) return "";
  auto lang = tools->langs.byId(static_cast<int>(settings->language));
  return lang ? lang->name : "";
}

}  // namespace

void LangCombo::InitNode(const Node::Ptr& node) {
  root_ = node;
  InitUI();
  UpdateLangList();
}

void LangCombo::InitUI() {
  auto root = root_.lock();
  if (!root) Raise("LangCombo: no node to work on");
  tips_ = root->findChild("tips");
  auto desc = root->findChildAs<engine::Text>("desc");
  auto list = root->findChildAs<engine::ListView>("lang_list");
  auto item = list ? list->findChild("item") : nullptr;
  if (!desc || !list || !item) Raise("LangCombo: the node lacks desc, lang_list or its item");
  desc_ = desc;
  lang_list_ = list;
  list->setVisible(false);
  // Taken before the list is cleared: once removeAllItems drops the template from the list, this
  // member keeps it alive.
  lang_list_item_ = item;
  list->removeAllItems();
  desc->setString(displayName(currentCode()));
  // The button's callback holds the combo weakly, so the node tree does not prolong its life and a
  // late click does nothing.
  std::weak_ptr<LangCombo> weak = weak_from_this();
  Tools_Base::AddClickEvent(root->findChild("btn_down"), [weak] {
    if (auto self = weak.lock()) self->OnBtnDownClick();
  });
}

void LangCombo::UpdateLangList() {
  auto list = lang_list_.lock();
  if (!list || !lang_list_item_) return;
  // Clearing first lets this run again without doubling the entries. Without a configuration the
  // list stays empty.
  list->removeAllItems();
  auto cfg = env().get<ConfigParam>(kConfigParamSlot);
  if (!cfg) return;
  std::weak_ptr<LangCombo> weak = weak_from_this();
  for (const auto& code : cfg->Language) {
    auto item = lang_list_item_->clone();
    item->setUserValue("lang", code);
    Tools_Base::AddClickEvent(item, [weak, code] {
      if (auto self = weak.lock()) self->OnLangSelect(code);
    });
    if (auto text = item->findChildAs<engine::Text>("desc")) text->setString(displayName(code));
    list->pushBackCustomItem(item);
  }
}

void LangCombo::OnBtnDownClick() {
  if (auto list = lang_list_.lock()) list->setVisible(!list->isVisible());
}

// The id is stored before OnLangChanged runs, so the callback already sees the new language.
// Without Tools_Base the stored id is LANG_EN, whatever the code.
void LangCombo::OnLangSelect(const std::string& code) {
  if (auto list = lang_list_.lock()) list->setVisible(false);
  if (auto desc = desc_.lock()) desc->setString(displayName(code));
  auto tools = Tools_Base::global();
  const int id = tools ? tools->Name2Id(code) : LangDef::LANG_EN;
  if (auto settings = env().get<SettingData>(kSettingDataSlot)) settings->language = id;
  userDefaults().setIntegerForKey("language", id);
  if (OnLangChanged) {
    auto fn = OnLangChanged;  // the callback may replace itself
    fn();
  }
}

}  // namespace lk
