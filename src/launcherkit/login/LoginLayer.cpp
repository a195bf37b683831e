#include "launcherkit/login/LoginLayer.h"

#include <any>

#include "bootstrap/BuildConfigAccess.h"
#include "bootstrap/ConfigParam.h"
#include "bootstrap/Translator/ResetTranslator.h"
#include "launcherkit/PackageMain.h"
#include "launcherkit/StartupTask.h"
#include "launcherkit/base/Device.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_net.h"
#include "launcherkit/base/g_states.h"
#include "launcherkit/bootstrap/SearchPath.h"
#include "launcherkit/bootstrap/init.h"
#include "launcherkit/const_def.h"
#include "launcherkit/data/LoginData.h"
#include "launcherkit/data/SettingData.h"
#include "launcherkit/downloader/DownloadManager.h"
#include "launcherkit/downloader/DownloadTask.h"
#include "launcherkit/downloader/downloader_def.h"
#include "launcherkit/downloader/hotfixJson.h"
#include "launcherkit/downloader/init.h"
#include "launcherkit/lobby/LobbyInterface.h"
#include "launcherkit/login/DownloadingHall.h"
#include "launcherkit/login/FacebookSingle.h"
#include "launcherkit/login/LangCombo.h"
#include "launcherkit/login/LanguageLayer.h"
#include "launcherkit/login/LoginFlight.h"
#include "launcherkit/login/Network.h"
#include "launcherkit/login/PasswordLoginLayer.h"
#include "launcherkit/login/TranslatePatch.h"
#include "launcherkit/sdk/Sdk.h"
#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/EngineHooks.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/fs/FileUtils.h"
#include "platform/net/NetClient.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"
#include "runtime/Translate.h"

namespace lk {

using engine::Node;

namespace {

using lobby::kChatLayerModule;
constexpr const char* kLogoFile = "bootstrap/res/custom/logo.png";

// Looked up anew on each use and possibly null, so callers test it before reading.
std::shared_ptr<LoginData> loginData() { return LoginData::global(); }

// An empty result means there is nothing to load; callers then keep the picture the layout came
// with.
std::string resolved(const std::string& file) {
  if (file.empty()) return "";
  return fileUtils().fullPathForFilename(file);
}

// Whether the picture can be drawn: it is found on the search paths and decodes whole (a
// file cut short keeps a good header). The decoded picture stays in the texture cache for
// the drawing.
bool pictureShows(const std::string& file) {
  auto& textures = host().director.getTextureCache();
  const std::string full = textures.addImage(file);
  return !full.empty() && textures.image(full) != nullptr;
}

// Null when the parent is missing, the child is missing or the child is of another type. The
// buttons are kept as weak pointers, so the node tree stays their owner.
template <class T>
std::shared_ptr<T> childAs(const Node::Ptr& parent, const std::string& name) {
  return parent ? std::dynamic_pointer_cast<T>(parent->getChildByName(name)) : nullptr;
}

}  // namespace

bool lobbyModuleLoads(const std::string& name) {
  try {
    ResetTranslator();
    modules().require(name);
    // The loaded value is dropped: getting here without an exception is the whole test.
    return true;
  } catch (...) {
    return false;
  }
}

// Translates the text itself, so callers pass the source wording. Without a `Tools_Base` no box
// appears and `onOk` does not run.
void ShowLoginMsgBox(const std::string& text, std::function<void()> onOk) {
  if (auto tools = Tools_Base::global()) tools->ShowMsgBox(TR(text), std::move(onOk));
}

std::shared_ptr<LoginLayer> LoginLayer::create() {
  return Tools_Base::CreateLayerAs<LoginLayer>(std::string(kLayout));
}

ScreenClass LoginLayer::screenClass() {
  return ScreenClass{"LoginLayer", []() -> Node::Ptr { return create(); }};
}

void LoginLayer::registerModule() {
  // Makes a second registration a no-op.
  if (modules().canLoad(kModule)) return;
  modules().registerLoader(kModule, [](const std::string&) -> std::any {
    // The lobby-update module comes with the screen's module, once it is part of the build.
    if (modules().canLoad(kDownloadingHallModule)) modules().require(kDownloadingHallModule);
    // The module's value describes the screen and holds its factory; no layer is built until that
    // factory is called.
    return std::make_shared<ScreenClass>(screenClass());
  });
}

std::shared_ptr<LoginLayer> LoginLayer::shown() {
  auto bottom = BottomLayer::global();
  // The lookup goes by name, so the cast turns a different kind of layer under that name into
  // null.
  return bottom ? std::dynamic_pointer_cast<LoginLayer>(bottom->Get(screenClass().name))
                : nullptr;
}

std::weak_ptr<LoginLayer> LoginLayer::weakSelf() {
  // Needs the screen to be owned by a shared pointer already, which rules out calls from a
  // constructor.
  return std::static_pointer_cast<LoginLayer>(shared_from_this());
}

void LoginLayer::onEnter() {
  Layer::onEnter();
  // `InitUI` and `InitLangCombo` raise when the layout is incomplete. The raise leaves `onEntered`
  // at that point, so the later steps, auto-login included, do not run.
  engine::guardedCall([this] { onEntered(); });
}

void LoginLayer::onEntered() {
  auto& m = modules();
  // 1. The downloader and a new hot-update record.
  for (const char* name : {kHotfixJsonModule, kDownloadManagerModule, kDownloaderDefModule,
                           kDownloaderInitModule, kDownloadTaskModule})
    m.drop(name);
  // Loaded only after all five names are dropped, so the downloader's parts come fresh together
  // and none is left from an earlier entry.
  m.require(kDownloaderInitModule);
  if (auto mgr = sDownloadMgr()) mgr->Init();
  m.require(kHotfixJsonModule);
  // Has to be in place before `InitUI`, whose version label reads this record.
  env().set<hotfixJson>("hotfixJson", std::make_shared<hotfixJson>());
  // 2.
  CheckNewI18n();
  // 3. Device and the screen kit afresh, and the packaging defaults.
  m.drop(kDeviceModule);
  m.drop(Tools_Base::kModule);
  if (m.canLoad(kDeviceModule)) env().set<Device>(kDeviceSlot, m.require<Device>(kDeviceModule));
  // The device module may be absent, but the screen kit may not: it is required without a
  // `canLoad` test, because the controls below are wired and placed through it.
  env().set<Tools_Base>(Tools_Base::kGlobal, m.require<Tools_Base>(Tools_Base::kModule));
  if (m.canLoad("launcherkit.src.BuildConfig")) m.require("launcherkit.src.BuildConfig");
  // 4. The analytics facade, and its first-open event.
  if (m.canLoad(kSdkModule)) m.require(kSdkModule);
  auto sdk = std::make_shared<Sdk>();
  // Published before `firstOpen` runs, so code reached from that call finds the new object in the
  // slot.
  env().set<Sdk>(kSdkSlot, sdk);
  sdk->firstOpen();
  // 5.
  if (auto device = env().get<Device>(kDeviceSlot)) device->setScreenType(Device::H_Screen_Type);
  // 6-7.
  autoLogining = false;
  // Depends on the steps above: the version label needs the new record and the logo and background
  // need the packaging defaults.
  InitUI();
  AdjustUI();
  // 8. A start with no record is the first one.
  if (auto data = loginData(); data && userDefaults().getStringForKey("Account", "").empty()) {
    // Done before `CanAutoLogin` is asked: auto-login on with type GUEST makes it answer true, so
    // a first start goes straight into a guest login.
    data->SetAutoLogin(true);
    data->SetType(LoginData::TYPE::GUEST);
    data->SaveAccDatas();
  }
  // 9.
  if (CanAutoLogin()) {
    // The buttons are hidden before the task starts, so no second login can be started by hand
    // while it runs.
    ShowAutoLoginUI(true);
    CheckAutoLogin();
  }
}

void LoginLayer::CheckNewI18n() {
  auto& m = modules();
  m.drop(kPackageTranslatorModule);
  if (m.canLoad(kPackageTranslatorModule)) m.require(kPackageTranslatorModule);
  protectedCall([] { modules().require(kTranslatePatchModule); });
  // Comes last, after both the reloaded translator and the patch on top of it.
  ResetTranslator();
}

// Switches between the automatic login, with the controls hidden, and normal mode. `autoLogining`
// also tells the refusal box whether its OK has to bring the controls back.
void LoginLayer::ShowAutoLoginUI(bool show) {
  autoLogining = show;
  for (const auto& w : {btn_guest, btn_facebook, btn_password, btn_return, btn_service})
    if (auto b = w.lock()) b->setVisible(!show);
  // `lang_combo` is null when there is no choice of language, so the root hidden by
  // `InitLangCombo` is not shown again here.
  if (lang_combo)
    if (auto root = lang_combo->root()) root->setVisible(!show);
  if (auto label = version_label.lock()) label->setVisible(!show);
  if (!show) {
    // The lines above made every control visible without asking whether it applies. `InitUI` hides
    // again those that do not, such as the Facebook button on iOS or the service button when the
    // chat module does not load.
    InitUI();
    ShowLoadingNode(false);
  }
}

// Answers whether the saved record holds enough to log in without the user. Auto-login has to be
// on, and then each type has its own needs.
bool LoginLayer::CanAutoLogin() const {
  auto data = loginData();
  if (!data || !data->IsAutoLogin()) return false;
  switch (data->GetType()) {
    case LoginData::TYPE::GUEST: return true;
    case LoginData::TYPE::PWD:
      // All three parts are needed: with saving on, `acc_name` "ann" and an empty `pwd_name`, the
      // result is false and the buttons stay.
      return data->GetIsSavePwd() && !data->accText("acc_name").empty() &&
             !data->accText("pwd_name").empty();
    case LoginData::TYPE::FACKBOOK: return !data->accText("fbid").empty();
    // A type outside the three named ones needs no saved values.
    default: return true;
  }
}

void LoginLayer::CheckAutoLogin() {
  if (!LoginFlight::begin(*this)) return;
  go(autoLoginTask, weakSelf());
}

Task<void> LoginLayer::autoLoginTask(std::weak_ptr<LoginLayer> weak) {
  LoginFlight flight(weak);
  auto data = loginData();
  if (!data) co_return;
  switch (data->GetType()) {
    case LoginData::TYPE::GUEST: {
      auto it = data->accDatas.find("username");
      data->SetAccount(it != data->accDatas.end() && it->is_string()
                           ? std::optional<std::string>(it->get<std::string>())
                           : std::nullopt);
      data->SetPassword(std::nullopt);
      break;
    }
    case LoginData::TYPE::PWD:
      data->SetAccount(data->accText("acc_name"));
      data->SetPassword(data->accText("pwd_name"));
      break;
    case LoginData::TYPE::FACKBOOK: data->SetAccount(data->accText("fbid")); break;
    default: break;
  }
  if (auto tools = Tools_Base::global()) tools->ShowWaiting();
  co_await connectNetwork();
  if (auto tools = Tools_Base::global()) tools->HideWaiting();
  if (weak.expired()) co_return;
  const bool ok = co_await getServerVersionInfo(weak);
  if (ok) co_return;
  ShowLoginMsgBox(kNetFailText, [weak] {
    if (auto self = weak.lock()) self->ShowAutoLoginUI(false);
  });
}

void LoginLayer::hook(const std::weak_ptr<engine::Button>& btn, void (LoginLayer::*action)(),
                      bool debounced) {
  // A button the layout lacks is passed over without an error.
  auto b = btn.lock();
  if (!b) return;
  std::weak_ptr<LoginLayer> weak = weakSelf();
  Tools_Base::AddClickEvent(b, [weak, action, debounced] {
    auto self = weak.lock();
    if (!self) return;
    // The time of the last click belongs to the screen, not to the button: guest followed 0.2 s
    // later by Facebook drops the second click, while 0.5 s later it goes through.
    if (debounced && !Tools_Base::PreventContinuousClick(self, kClickInterval)) return;
    ((*self).*action)();
  });
}

void LoginLayer::InitUI() {
  auto panel = getChildByName("panel");
  if (!panel) Raise("LoginLayer: the layout lacks panel");
  btn_facebook = childAs<engine::Button>(panel, "btn_facebook");
  btn_guest = childAs<engine::Button>(panel, "btn_guest");
  btn_password = childAs<engine::Button>(panel, "btn_password");
  btn_service = childAs<engine::Button>(panel, "btn_service");
  btn_return = childAs<engine::Button>(panel, "btn_return");
  // 1.
  hook(btn_facebook, &LoginLayer::OnBtnFaceBook, true);
  hook(btn_guest, &LoginLayer::OnBtnGuest, true);
  hook(btn_password, &LoginLayer::OnBtnPassword, true);
  hook(btn_service, &LoginLayer::OnBtnService, true);
  // 2.
  if (auto b = btn_password.lock()) {
    auto data = loginData();
    const bool remembered = data && !data->GetPassword().empty() && data->GetIsSavePwd();
    const std::string look = remembered ? kPasswordLook : kPasswordLookNone;
    b->loadTextureNormal(look);
    b->loadTexturePressed(look);
  }
  // 3.
  showService();
  // 4. The exit question; no debounce.
  if (auto b = btn_return.lock()) {
    Tools_Base::AddClickEvent(b, [] {
      if (auto tools = Tools_Base::global())
        tools->ShowMsgBox(TR("亲，确定不再玩一会儿游戏了吗？"), [] { host().director.end(); },
                          [] {});
    });
  }
  // 5-7. Logo and background.
  auto logo = std::dynamic_pointer_cast<engine::ImageView>(findChild("logo"));
  const std::string customLogo = resolved(kLogoFile);
  if (!customLogo.empty() && logo) {
    print("need custom logo");
    logo->loadTexture(customLogo);
  }
  auto config = buildConfig();
  if (config && config->is_object()) {
    auto show = config->find("ShowLoadingLogo");
    if (show != config->end() && show->is_boolean() && !show->get<bool>() && logo)
      logo->setVisible(false);
    auto bgName = config->find("CustomLoginBg");
    if (bgName != config->end() && bgName->is_string()) {
      const std::string bgFile = resolved(bgName->get<std::string>());
      if (auto bg = std::dynamic_pointer_cast<engine::ImageView>(findChild("bg"));
          bg && !bgFile.empty())
        bg->loadTexture(bgFile);
    }
  }
  // 8.
  InitLangCombo();
  // 9.
  const auto platform = host().app.platform();
  if (platform == bridge::TargetPlatform::IOS || !IsShowLoginFaceBookButton())
    HideFacebookButton();
  // 10-11.
  InitVersionInfo();
  ShowLoadingNode(false);
}

void LoginLayer::showService() {
  auto b = btn_service.lock();
  if (!b) return;
  if (!lobbyModuleLoads(kChatLayerModule)) {
    b->setVisible(false);
    return;
  }
  b->setVisible(true);
  auto cfg = env().get<ConfigParam>(kConfigParamSlot);
  auto consts = env().get<const_def>(kConstDefSlot);
  if (!cfg || !consts) return;
  auto icon = consts->ServiceList.find(cfg->Region);
  if (icon == consts->ServiceList.end()) return;
  // The icon comes from the lobby's tree, which may be of an edition that lacks it or holds a
  // damaged copy. A button given a picture that cannot be drawn still takes taps but shows
  // nothing, so it keeps its own face then.
  if (!pictureShows(icon->second)) {
    print("service icon " + icon->second + " cannot be shown, the button keeps its own face");
    return;
  }
  b->loadTextures(icon->second, icon->second, icon->second);
}

void LoginLayer::InitLangCombo() {
  auto root = findChild("LangCombo");
  if (!root) Raise("LoginLayer: the layout lacks LangCombo");
  auto cfg = env().get<ConfigParam>(kConfigParamSlot);
  // With one language or none there is nothing to choose. Resetting `lang_combo` matters as much
  // as hiding the root, since `ShowAutoLoginUI` would otherwise show the root again.
  if (!cfg || cfg->Language.size() <= 1) {
    root->setVisible(false);
    lang_combo.reset();
    return;
  }
  root->setVisible(true);
  lang_combo = LangCombo::create();
  lang_combo->InitNode(root);
  lang_combo->OnLangChanged = [] { LauncherkitAddSearchPath(); };
}

void LoginLayer::HideFacebookButton() {
  auto fb = btn_facebook.lock();
  auto guest = btn_guest.lock();
  auto pwd = btn_password.lock();
  // The password button takes the guest button's x and keeps its own y: guest at x 480 and
  // password at (700, 120) give (480, 120). Guest does not move, so a repeated call gives the same
  // place.
  if (pwd && guest) pwd->setPosition(guest->getPosition().x, pwd->getPosition().y);
  if (fb) fb->setVisible(false);
}

void LoginLayer::InitVersionInfo() {
  auto label = std::dynamic_pointer_cast<engine::Text>(findChild("info"));
  if (!label) return;
  // The record's own entry: entering has just made a fresh record whose server table is
  // still empty, so nothing that goes through the server's entry can give the version here.
  std::string version;
  if (auto record = env().get<hotfixJson>("hotfixJson")) {
    const nlohmann::json entry = record->GetLocalInfosByModule("launcherkit");
    // Text is taken as it is and other values are dumped, so "1.2" shows as "v1.2" and the number
    // 12 as "v12". A missing or null version leaves the label empty, without a lone "v".
    if (auto v = entry.find("version"); v != entry.end() && !v->is_null())
      version = v->is_string() ? v->get<std::string>() : v->dump();
  }
  label->setString(version.empty() ? "" : "v" + version);
  version_label = label;
}

void LoginLayer::AdjustUI() {
  auto tools = Tools_Base::global();
  const auto visible = host().director.getVisibleSize();
  if (auto bg = getChildByName("bg")) {
    Tools_Base::AdjustBg(bg);
    // Set after the adjusting call, so this is the position that stands: a visible size of 1280 x
    // 720 gives (640, 360). The panel below follows the same order.
    bg->setPosition(visible.width / 2, visible.height / 2);
  }
  if (auto panel = getChildByName("panel")) {
    Tools_Base::AdjustCenter(panel);
    panel->setPosition(visible.width / 2, visible.height / 2);
  }
  (void)tools;
}

void LoginLayer::ShowLoadingNode(bool show) {
  // Comes before the strip is created, so the bootstrap's search paths are in place while it is
  // built.
  AddBootStrapSearchPath();
  if (!loading_layer) {
    loading_layer = bootstrap::LoadingLayer::create();
    // Leaves the pointer null; the percent and tips setters test it, and the next call here tries
    // again.
    if (!loading_layer) return;
    addChild(loading_layer);
    TR_Node(loading_layer);
    loading_layer->setRate(0);
  }
  // Called for hiding as well; `show` acts only through the visibility set next.
  loading_layer->showLoading(true);
  loading_layer->setVisible(show);
  // Hidden, the bar goes to 0 at once: a move down from where it stood would still run when
  // the strip is shown again (the lobby update does it in the same frame), and the bar would
  // be seen running back.
  if (!show) {
    if (auto bar = loading_layer->findChild("loading_bar")) bar->stopAllActions();
    loading_layer->setRateAtOnce(0);
  }
}

void LoginLayer::SetLoadingPercent(double percent) {
  // Callers count from 0 to 100 and the strip from 0 to 1, so 25 becomes 0.25. Before the strip
  // exists the call does nothing.
  if (loading_layer) loading_layer->setRate(percent / 100.0);
}

void LoginLayer::SetLoadingTips(const std::string& text) {
  if (loading_layer) loading_layer->setTips(text);
}

void LoginLayer::OnBtnGuest() {
  auto data = loginData();
  if (!data || !LoginFlight::begin(*this)) return;
  data->SetType(LoginData::TYPE::GUEST);
  auto it = data->accDatas.find("username");
  data->SetAccount(it != data->accDatas.end() && it->is_string()
                       ? std::optional<std::string>(it->get<std::string>())
                       : std::nullopt);
  data->SetPassword(std::nullopt);
  startLogin(weakSelf());
}

void LoginLayer::startLogin(std::weak_ptr<LoginLayer> weak) {
  go(
      [](std::weak_ptr<LoginLayer> weak) -> Task<void> {
        LoginFlight flight(weak);
        co_await connectNetwork();
        if (weak.expired()) co_return;
        if (!co_await getServerVersionInfo(weak)) ShowLoginMsgBox(kNetFailText);
      },
      std::move(weak));
}

void LoginLayer::LoginOnShownScreen() {
  auto screen = shown();
  if (!screen) {
    print("LoginLayer: no login screen is shown");
    return;
  }
  if (!LoginFlight::begin(*screen)) return;
  startLogin(screen);
}

bool LoginLayer::CanStartLogin() {
  auto screen = shown();
  if (!screen) {
    print("LoginLayer: no login screen is shown");
    return false;
  }
  return LoginFlight::mayBegin(*screen);
}

void LoginLayer::OnBtnFaceBook() {
  if (!LoginFlight::begin(*this)) return;
  go(facebookTask, weakSelf());
}

Task<void> LoginLayer::facebookTask(std::weak_ptr<LoginLayer> weak) {
  LoginFlight flight(weak);
  auto fb = FacebookSingle::global();
  auto data = loginData();
  if (!fb || !data) co_return;
  auto id = fb->getCurrentFbid();
  if (!id) {
    std::string token = co_await fb->getFBToken();
    co_await connectNetwork();
    if (auto tools = Tools_Base::global()) tools->ShowWaiting();
    id = co_await fb->getFBIDByToken(std::move(token));
    if (auto tools = Tools_Base::global()) tools->HideWaiting();
    if (!id) co_return;
    print(*id + "------>>>>>>>fbid");
    fb->setCurrentFbid(*id);
  } else {
    print("本地有facebook");
  }
  data->SetType(LoginData::TYPE::FACKBOOK);
  data->SetAccount(*id);
  data->SetPassword(std::nullopt);
  auto client = gNet();
  if (!client || !client->Alive()) co_await connectNetwork();
  if (weak.expired()) co_return;
  if (!co_await getServerVersionInfo(weak)) ShowLoginMsgBox(kNetFailText);
}

void LoginLayer::OnBtnPassword() {
  print("密码登入");
  // Opens the password state and nothing more; no request is sent from here.
  gStates_SetAsync(PasswordLoginLayer::state());
}

void LoginLayer::OnBtnService() {
  print("在线客服");
  auto data = loginData();
  if (!data) return;
  const auto& acc = data->accDatas;
  // Treats a missing entry and a JSON null alike. The pointer leads into the record, so the value
  // is copied before use.
  auto get = [&](const char* key) -> const nlohmann::json* {
    auto it = acc.find(key);
    return it == acc.end() || it->is_null() ? nullptr : &*it;
  };
  nlohmann::json id = get("account_id") ? *get("account_id") : nlohmann::json(0);
  std::string name = data->accText("username");
  // An empty user name or an empty text id counts as not registered, and the temporary account
  // takes the place of both values.
  if (name.empty() || (id.is_string() && id.get<std::string>().empty())) {
    print("当前还未注册,去拿虚拟账号");
    // Filled by `chatTask` after an earlier exchange. Before the first one there is no such entry,
    // and the id goes out as 0.
    id = get("vtrtual_id") ? *get("vtrtual_id") : nlohmann::json(0);
    name = data->accText("vtrtual_name");
  }
  registAccForChat(id, name);
}

Task<bool> LoginLayer::ConnectNetwork() { return connectNetwork(); }

// Static and free of the screen, so it runs to its end even when the screen goes during the wait.
Task<bool> LoginLayer::connectNetwork() {
  auto network = NetworkModule();
  auto settings = env().get<SettingData>(kSettingDataSlot);
  std::string host = settings ? settings->GetNetworkIP().value_or("") : "";
  nlohmann::json port = settings ? settings->GetNetworkPort() : nlohmann::json();
  print("IP:", host);
  print("PORT:", port.is_string() ? port.get<std::string>() : port.dump());
  // The setting may hold text or a number: "8001" goes through `NetPort::text`, 8001 through
  // `NetPort::number`, and a missing or other value becomes number 0.
  NetPort p = port.is_string() ? NetPort::text(port.get<std::string>())
                               : NetPort::number(port.is_number() ? port.get<double>() : 0);
  // The address has to be set before `ConnectServer`, which takes none.
  network->SetHost(host, p);
  if (auto tools = Tools_Base::global()) tools->ShowWaiting();
  const bool ok = co_await network->ConnectServer();
  if (auto tools = Tools_Base::global()) tools->HideWaiting();
  print(ok ? "-------->>>>> 网络成功" : "-------->>>>> 网络连接失败");
  co_return ok;
}

Task<bool> LoginLayer::GetServerVersionInfo() { return getServerVersionInfo(weakSelf()); }

}  // namespace lk
