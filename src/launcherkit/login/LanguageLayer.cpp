/*
 * Applies a language to the running app as soon as its box is selected, not when OK is pressed.
 * Entering the scene builds one item per configured code, and items_ ties each box to its code.
 * The boxes themselves hold the choice; no separate field records it, so GetSelLang reads it back
 * from them. A pick goes through SetSelLang, which sets the boxes, and then LanguageChange, which
 * stores the id and refreshes paths, listeners and texts.
 */
#include "launcherkit/login/LanguageLayer.h"

#include <any>

#include "bootstrap/ConfigParam.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/bootstrap/SearchPath.h"
#include "launcherkit/const_def.h"
#include "launcherkit/data/SettingData.h"
#include "platform/Host.h"
#include "platform/engine/EngineHooks.h"
#include "platform/engine/ui/Text.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"
#include "runtime/Translate.h"

namespace lk {

using engine::Node;

namespace {

// Never null as far as the slot is concerned: an empty slot yields a newly made table for this one
// use.
std::shared_ptr<const_def> constants() {
  auto c = env().get<const_def>(kConstDefSlot);
  return c ? c : MakeConstDef();
}

std::vector<std::string> configuredLanguages() {
  auto cfg = env().get<ConfigParam>(kConfigParamSlot);
  return cfg ? cfg->Language : std::vector<std::string>{};
}

// Gives JSON null when there is no configuration, so the log line on entry still prints.
Json dumpConfigParam() {
  auto cfg = env().get<ConfigParam>(kConfigParamSlot);
  if (!cfg) return nullptr;
  return Json{{"loginIp", cfg->loginIp},     {"port", cfg->port},
              {"AssetsUrl", cfg->AssetsUrl}, {"default_Language", cfg->default_Language},
              {"desc", cfg->desc},           {"Region", cfg->Region},
              {"Language", cfg->Language},   {"IsGoogle", cfg->IsGoogle}};
}

}  // namespace

std::shared_ptr<LanguageLayer> LanguageLayer::create() {
  return Tools_Base::CreateLayerAs<LanguageLayer>(std::string(kLayout));
}

ScreenClass LanguageLayer::screenClass() {
  return ScreenClass{"LanguageLayer", []() -> Node::Ptr { return create(); }};
}

void LanguageLayer::registerModule() {
  if (modules().canLoad(kModule)) return;
  // The loader hands out a ScreenClass, not a layer; a layer is built later, when the class's
  // factory calls create.
  modules().registerLoader(kModule, [](const std::string&) -> std::any {
    return std::make_shared<ScreenClass>(screenClass());
  });
}

void LanguageLayer::onEnter() {
  Layer::onEnter();
  // The node event is this screen's boundary: an error ends the set-up, not the frame.
  engine::guardedCall([this] { onEntered(); });
}

// The order matters: InitUI secures the template that UpdateList clones, and UpdateList fills the
// items that SetSelLang marks. With no configured language the set-up stops before the first pick,
// so the stored language stays as it was.
void LanguageLayer::onEntered() {
  InitUI();
  AdjustUI();
  UpdateList();
  print("ConfigParam:", encodeJsonPretty(dumpConfigParam()));
  auto langs = configuredLanguages();
  if (langs.empty()) return;
  SetSelLang(langs.front());
  LanguageChange(langs.front());
}

void LanguageLayer::onExit() {
  // With the template released, a later SetLangList returns early and leaves the list alone.
  ui_item_.reset();
  Layer::onExit();
}

void LanguageLayer::InitUI() {
  auto panel = getChildByName("panel");
  auto list =
      panel ? std::dynamic_pointer_cast<engine::ListView>(panel->getChildByName("list")) : nullptr;
  auto item = list ? list->getChildByName("item") : nullptr;
  if (!list || !item) Raise("LanguageLayer: the layout lacks panel/list/item");
  ui_list_ = list;
  // Held before the list is cleared, since removeAllItems ends the list's own hold on the
  // template.
  ui_item_ = item;
  list->removeAllItems();
  std::weak_ptr<LanguageLayer> weak = std::static_pointer_cast<LanguageLayer>(shared_from_this());
  Tools_Base::AddClickEvent(panel->getChildByName("_lang_btn_ok"), [weak] {
    if (auto self = weak.lock()) self->OnBtnOkClick();
  });
}

void LanguageLayer::AdjustUI() {
  auto tools = Tools_Base::global();
  // Without Tools_Base the director's size and a scale of 1 are used. A visible size of 1280 x 720
  // puts both the background and the panel at (640, 360); they differ in scale only.
  const auto visible = tools ? tools->visibleSize : host().director.getVisibleSize();
  const double scaleMax = tools ? tools->ScaleMax : 1;
  const double scaleMin = tools ? tools->ScaleMin : 1;
  if (auto bg = getChildByName("bg")) {
    bg->setScale(scaleMax);
    bg->setPosition(visible.width / 2, visible.height / 2);
  }
  if (auto panel = getChildByName("panel")) {
    panel->setScale(scaleMin);
    panel->setPosition(visible.width / 2, visible.height / 2);
  }
}

void LanguageLayer::UpdateList() { SetLangList(configuredLanguages()); }

void LanguageLayer::SetLangList(const std::vector<std::string>& codes) {
  auto list = ui_list_.lock();
  if (!list || !ui_item_) return;
  list->removeAllItems();
  // Emptied together with the list, so items_ describes just the widgets now shown.
  items_.clear();
  for (const auto& code : codes) {
    auto item = ui_item_->clone();
    SetItemInfo(item, code);
    list->pushBackCustomItem(item);
  }
}

void LanguageLayer::SetItemInfo(const Node::Ptr& item, const std::string& code) {
  auto check = item->findChildAs<engine::CheckBox>("check");
  if (auto text = item->findChildAs<engine::Text>("text"))
    text->setString(constants()->DisplayNameOf(code));
  item->setUserValue("lang", code);
  // Recorded even when the item has no check box; such an item is listed but can never be the
  // selected one.
  items_.push_back(Item{item, code, check});
  if (!check) return;
  // Clones start cleared, so after SetLangList alone no box is selected and GetSelLang gives "en"
  // until SetSelLang runs.
  check->setSelected(false);
  std::weak_ptr<LanguageLayer> weak = std::static_pointer_cast<LanguageLayer>(shared_from_this());
  // The box owns this listener, so a strong pointer to the box inside it would form a cycle and
  // keep the box alive.
  std::weak_ptr<engine::CheckBox> weakCheck = check;
  check->addEventListener([weak, weakCheck, code](const Node::Ptr&, engine::CheckBoxEventType t) {
    auto self = weak.lock();
    if (!self) return;
    // With "cn" selected, a tap on "en" clears "cn" and applies "en". A second tap on "en" arrives
    // as the other event: the box is set again and LanguageChange is not called.
    if (t == engine::CheckBoxEventType::Selected) {
      self->SetSelLang(code);
      self->LanguageChange(code);
    } else if (auto box = weakCheck.lock()) {
      box->setSelected(true);  // a tap never leaves the list without a choice
    }
  });
}

// A code that is not listed clears every box; a code listed twice selects both of its boxes.
void LanguageLayer::SetSelLang(const std::string& code) {
  for (const auto& item : items_)
    if (auto box = item.ui_check.lock()) box->setSelected(item.lang == code);
}

std::string LanguageLayer::GetSelLang() const {
  for (const auto& item : items_)
    if (auto box = item.ui_check.lock(); box && box->isSelected()) return item.lang;
  return "en";
}

// Two fallbacks apply in turn: with no box selected the code is "en", looked up like any other,
// and LANG_CN comes back only when the table or the code's entry is missing.
int LanguageLayer::GetSelLangId() const {
  const std::string code = GetSelLang();
  if (auto tools = Tools_Base::global())
    for (const auto& l : tools->Languages())
      if (l.name == code) return l.id;
  return LangDef::LANG_CN;
}

// The id and the search paths are set before Dispatch, so listeners read the new language and find
// files through the new paths. The lobby's hook runs after the launcher's own paths are in place.
// Without Tools_Base the id is LANG_EN, but the paths still follow the code.
void LanguageLayer::LanguageChange(const std::string& code) {
  auto tools = Tools_Base::global();
  const int id = tools ? tools->Name2Id(code) : LangDef::LANG_EN;
  if (auto settings = env().get<SettingData>(kSettingDataSlot)) settings->language = id;
  userDefaults().setIntegerForKey("language", id);
  AddLanguageSearchPaths(code);
  if (auto hook = env().get<ExchangeSearchPathsFn>(kExchangeSearchPathsSlot); hook && *hook)
    (*hook)();
  if (auto settings = env().get<SettingData>(kSettingDataSlot)) settings->Dispatch();
  TR_Node(shared_from_this());
}

void LanguageLayer::OnBtnOkClick() {
  // The language is already applied by now, so without a callback OK has no effect.
  if (cbk_) cbk_();
}

}  // namespace lk
