#pragma once
// `LoginLayer`: the full-screen login screen (module "launcherkit.src.login.LoginLayer",
// global `LoginLayer`, a screen class shown through `BottomLayer`), the last screen of the
// launcher.
//
// The screen is its layout, "launcherkit/res/studio/csb/LoginLayer.csb": "bg", "panel" with
// the buttons "btn_facebook", "btn_guest", "btn_password", "btn_service" and "btn_return",
// and anywhere below the screen "logo", "info" (the version label, optional) and
// "LangCombo" (the language drop-down's root, required).
//
// Entering (`onEnter`) reloads the downloader and the hot-update record, the package's
// translator (and the translation patch, whose failure is reported and passed over), the
// `Device` and `Tools_Base` modules and the packaging defaults, makes a new `Sdk` and sends
// its first-open event, sets the landscape screen type, builds the controls, takes a start
// with an empty "Account" as the first one (auto-login on, guest type, record saved) and runs
// the auto-login when the saved login allows it.
//
// Every login ends in `GetServerVersionInfo` (LoginLayerVersion.cpp): the request
// `PKG_Client_Login_GetServerVersionInfo` with the login type (a stored 3 goes out as 2 with
// empty account and password), account and password of `LoginData`, and the answer handled
// case by case. False means no usable answer: every caller then shows
// "网络连接失败，请重试".
//
// The buttons facebook, guest, password and service share one 0.4 s debounce kept on the
// screen; the exit button has none. One login runs at a time: while one is in flight, a
// further start from the screen or its popups is ignored, and once the hand-over has started
// none starts again (LoginFlight.h). Tasks hold the screen weakly and check it after every
// wait, since the screen can go at any frame.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "launcherkit/base/BottomLayer.h"
#include "launcherkit/login/LoginStrip.h"
#include "platform/engine/Node.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/Text.h"
#include "runtime/Task.h"

namespace lk {

class LangCombo;

// Loads a lobby module to test whether the lobby provides it; false when it is not there or
// raises while loading (the login screens show customer service only when it loads).
bool lobbyModuleLoads(const std::string& name);

class LoginLayer : public engine::Layer, public LoginStrip {
 public:
  static constexpr const char* kModule = "launcherkit.src.login.LoginLayer";
  static constexpr const char* kGlobal = "LoginLayer";
  static constexpr const char* kLayout = "launcherkit/res/studio/csb/LoginLayer.csb";
  static constexpr double kClickInterval = 0.4;
  static constexpr const char* kNetFailText = "网络连接失败，请重试";
  // The password button's two looks: a remembered password, and none. They are named without
  // a package folder, so the art the app ships lies below its own src/ folder and is found in
  // every language; a language folder may still hold a look of its own, found first.
  static constexpr const char* kPasswordLook = "login/denglu_mimadenglu.png";
  static constexpr const char* kPasswordLookNone = "login/denglu_mimadenglu_2.png";

  static std::shared_ptr<LoginLayer> create();
  static ScreenClass screenClass();
  // Registers the module; loading it also loads the lobby-update module when that is
  // registered.
  static void registerModule();
  // The login screen shown by `BottomLayer`, or nothing.
  static std::shared_ptr<LoginLayer> shown();

  std::string kind() const override { return "LoginLayer"; }
  void onEnter() override;

  void ShowAutoLoginUI(bool show);
  void CheckNewI18n();
  bool CanAutoLogin() const;
  void CheckAutoLogin();
  void InitUI();
  void ShowLoadingNode(bool show) override;
  void SetLoadingPercent(double percent) override;
  void SetLoadingTips(const std::string& text) override;
  std::shared_ptr<bootstrap::LoadingLayer> loadingLayer() override { return loading_layer; }
  void InitVersionInfo();
  void HideFacebookButton();
  void InitLangCombo();
  void showService();
  void AdjustUI();
  void OnBtnFaceBook();
  void OnBtnGuest();
  void OnBtnPassword();
  void OnBtnService();
  // Tasks. Both hold the screen weakly: they may outlive it.
  Task<bool> ConnectNetwork();
  Task<bool> GetServerVersionInfo();
  void registAccForChat(nlohmann::json accountid, std::string username);

  // True when the text parses as a JSON object or array.
  static bool CheckValidJson(const std::string& text);
  // Runs `ConnectNetwork` and `GetServerVersionInfo` on the shown screen in a new task, with
  // "网络连接失败，请重试" when the login got no usable answer (the popups' logins). Ignored
  // while a login is in flight there.
  static void LoginOnShownScreen();
  // True when a login screen is shown and a login may start on it now; otherwise false, with
  // a log line. The popups ask it at the tap, before they check or store anything.
  static bool CanStartLogin();

  bool autoLogining = false;
  std::weak_ptr<engine::Button> btn_facebook, btn_guest, btn_password, btn_service, btn_return;
  std::shared_ptr<LangCombo> lang_combo;
  std::weak_ptr<engine::Text> version_label;
  std::shared_ptr<bootstrap::LoadingLayer> loading_layer;

 private:
  std::weak_ptr<LoginLayer> weakSelf();
  void onEntered();
  static Task<bool> connectNetwork();
  static Task<bool> getServerVersionInfo(std::weak_ptr<LoginLayer> weak);
  static Task<void> autoLoginTask(std::weak_ptr<LoginLayer> weak);
  static Task<void> facebookTask(std::weak_ptr<LoginLayer> weak);
  static void startLogin(std::weak_ptr<LoginLayer> weak);
  static Task<void> chatTask(nlohmann::json accountid, std::string username);
  void hook(const std::weak_ptr<engine::Button>& btn, void (LoginLayer::*action)(),
            bool debounced);
};

// Shows the package's message box with `text` (translated) and one OK button.
void ShowLoginMsgBox(const std::string& text, std::function<void()> onOk = {});

}  // namespace lk
