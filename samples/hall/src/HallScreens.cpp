// The sample lobby's two screens: the lobby screen of "hall.src.main" and the customer-service
// panel, each from its own layout in the package's tree.
#include "HallSample.h"
#include "launcherkit/base/BottomLayer.h"
#include "launcherkit/base/Tools_Base.h"
#include "launcherkit/base/g_states.h"
#include "launcherkit/data/LoginData.h"
#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/engine/ui/Text.h"
#include "platform/engine/ui/Widget.h"
#include "runtime/Log.h"
#include "runtime/Traceback.h"

namespace hall_sample {

namespace {

using namespace lk;

// The account of the login that led here (the launcher's `LoginData`): the text the login
// sent, or for a guest the user name of the account record.
std::string loggedInAccount() {
  // Gives an empty string when there is no login object, which ShowLobbyScreen turns into its
  // guest label.
  auto login = LoginData::global();
  if (!login) return {};
  std::string account = login->GetAccount();
  return account.empty() ? login->accText("username") : account;
}

// A null root, an absent name or a node that is not a Text leaves everything as it was, so a
// layout may lack any of these labels.
void setText(const engine::Node::Ptr& root, const std::string& name, const std::string& text) {
  if (auto t = root ? root->findChildAs<engine::Text>(name) : nullptr) t->setString(text);
}

// The customer-service panel: a shade over the screen below, which keeps taps from reaching
// it while the panel is open, and on it the panel with its title, the account and a close
// button. The close ends the panel's UI state, which removes the panel and gives the screen
// below back.
class ServicePanel final : public LobbyServicePanel {
 public:
  explicit ServicePanel(std::string layout)
      : LobbyServicePanel("Panel_service", "hall_popup"), layout_(std::move(layout)) {}
  // The panel as the launcher holds it, for the close button to name the state it ends.
  void setSelf(const std::shared_ptr<LobbyServicePanel>& held) { self_ = held; }
  void setVirAcc(const nlohmann::json& accountid, const std::string& username) override {
    account_ = "ID " + (accountid.is_string() ? accountid.get<std::string>() : accountid.dump());
    if (!username.empty()) account_ += "  " + username;
  }
  Task<> Open(std::any, Ref) override {
    auto scene = host().director.getRunningScene();
    auto node = engine::LayoutLoader::createNode(layout_);
    if (scene && node) {
      setText(node, "account", account_);
      if (auto close = node->findChild("btn_close")) {
        std::weak_ptr<LobbyServicePanel> self = self_;
        Tools_Base::AddClickEvent(close, [self] {
          if (auto panel = self.lock()) gStates_CloseAsync(panel);
        });
      }
      scene->addChild(node, 100);
      node_ = node;
    }
    co_return;
  }
  Task<> Close() override {
    if (auto node = node_.lock()) {
      // The close button's handler is code of this library, and the node lives on until the
      // frame's deferred deletions, possibly after the library has closed: the handler goes
      // now, while the library is certainly open.
      if (auto close = std::dynamic_pointer_cast<engine::Widget>(node->findChild("btn_close")))
        close->addTouchEventListener(nullptr);
      node->removeFromParent();
    }
    node_.reset();
    co_return;
  }

 private:
  std::string layout_, account_;
  std::weak_ptr<engine::Node> node_;
  std::weak_ptr<LobbyServicePanel> self_;
};

}  // namespace

void ShowLobbyScreen(LobbyPackageHost& pkg) {
  // The screen is built before anything is taken away: showing it through BottomLayer removes
  // the login screen, and a layout that cannot be read must leave that screen (with its strip)
  // in place rather than an empty scene.
  const std::string layout = pkg.treePath() + "res/studio/csb/HallLayer.csb";
  engine::Node::Ptr built = engine::LayoutLoader::createNode(layout);
  if (!built) Raise("the lobby screen cannot be made from " + layout);
  ScreenClass hallLayer{"HallLayer", [built] { return built; }};
  engine::Node::Ptr screen;
  if (auto bottom = BottomLayer::global()) {
    screen = bottom->Show(hallLayer);
  } else if (auto scene = host().director.getRunningScene()) {
    screen = hallLayer.create();
    if (screen) scene->addChild(screen);
  }
  if (!screen) Raise("the lobby screen cannot be shown");
  const std::string account = loggedInAccount();
  setText(screen, "account", account.empty() ? "游客" : account);
  setText(screen, "edition", "sample lobby, edition " + std::to_string(kEdition));
  print("hall.src.main: lobby shown for account '" + account + "', edition " +
        std::to_string(kEdition));
}

std::shared_ptr<LobbyServicePanel> MakeServicePanel(LobbyPackageHost& pkg) {
  auto panel = std::make_shared<ServicePanel>(pkg.treePath() + "res/studio/csb/Panel_service.csb");
  auto held = holdForLauncher<LobbyServicePanel>(pkg, panel);
  panel->setSelf(held);
  return held;
}

}  // namespace hall_sample
