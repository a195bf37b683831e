// The login screen's customer service at a later start, with the signed sample lobby installed
// in the writable area, through the app's own start-up: the service button's face in every
// region of the contact-icon table and with an icon that cannot be shown, and the lobby's
// service panel opened and closed over the login screen and over the password popup. What
// the tests check is drawn, in offscreen pictures, not only present in the scene tree.
//
// LK_TEST_PICTURES=DIR keeps the pictures the tests look at, as PNG files in DIR.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AppTest.h"
#include "bootstrap/ConfigParam.h"
#include "devserver/lib/LoginStandIn.h"
#include "hotupdate/HotUpdateSupport.h"
#include "launcherkit/base/BottomLayer.h"
#include "launcherkit/base/g_states.h"
#include "launcherkit/const_def.h"
#include "launcherkit/data/LoginData.h"
#include "launcherkit/login/LoginLayer.h"
#include "pack/lib/PackTree.h"
#include "platform/assets/ManifestSignature.h"
#include "platform/engine/Image.h"
#include "platform/engine/UiDriver.h"
#include "platform/engine/ui/Button.h"
#include "platform/net/NetSettings.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/store/UserDefaults.h"
#include "support/IoLoop.h"
#include "support/Pictures.h"
#include "support/SecretSession.h"

namespace lk {
namespace {

namespace fs = std::filesystem;
using test::Rgba;

constexpr const char* kOwnFace = "launcherkit/res/studio/login/service.png";
constexpr int kAccountId = 4242;
constexpr const char* kUserName = "player-7";

Rgba pixelOf(const engine::Image& image, int x, int y) {
  const SDL_Surface* s = image.surface();
  const auto* row = static_cast<const uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch;
  Uint32 value;
  std::memcpy(&value, row + x * s->format->BytesPerPixel, sizeof value);
  Rgba c{};
  SDL_GetRGBA(value, s->format, &c.r, &c.g, &c.b, &c.a);
  return c;
}

// The node's box in the picture's pixels (y from the top); the picture is the design size.
struct Box {
  int x, y, width, height;
};
Box boxOf(const engine::Node& node, const render::OffscreenRenderer& picture) {
  const auto world = node.getWorldBox();
  return {static_cast<int>(world.origin.x),
          picture.height() - static_cast<int>(world.origin.y + world.size.height),
          static_cast<int>(world.size.width), static_cast<int>(world.size.height)};
}

// How much of the picture inside `box` shows the image file stretched over it: the share of
// the image's opaque pixels, sampled on a grid, that the picture shows in their colour.
double shareShowing(const render::OffscreenRenderer& picture, Box box, const std::string& file) {
  auto image = engine::decodeImage(file, nullptr);
  if (!image || box.width <= 0 || box.height <= 0) return 0;
  int opaque = 0, shown = 0;
  for (int gy = 0; gy < 15; ++gy)
    for (int gx = 0; gx < 15; ++gx) {
      const double fx = (gx + 0.5) / 15, fy = (gy + 0.5) / 15;
      const Rgba want = pixelOf(*image, static_cast<int>(fx * image->width()),
                                static_cast<int>(fy * image->height()));
      if (want.a != 255) continue;
      ++opaque;
      const Rgba got = picture.pixel(box.x + static_cast<int>(fx * box.width),
                                     box.y + static_cast<int>(fy * box.height));
      if (test::near(got, want, 32)) ++shown;
    }
  return opaque == 0 ? 0 : static_cast<double>(shown) / opaque;
}

// The highest contrast between any pixel inside `box` and `ground`: text that can be read
// stands out from what it is drawn on by 4.5 or more somewhere in its strokes.
double strongestContrast(const render::OffscreenRenderer& picture, Box box, Rgba ground) {
  double best = 1;
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x)
      best = std::max(best, test::contrastRatio(picture.pixel(x, y), ground));
  return best;
}

class LaterStartServiceTest : public test::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(test::SecretSession::ensure()) << test::SecretSession::error();
    savedNet_ = netSettings();
    netSettings().dialAttemptMs = 600000;  // the dial is not what these tests time
    std::string error;
    key = assets::generateSigningKey(work / "key.pem", &error);
    ASSERT_TRUE(key) << error;
    installLobby();
    std::string err;
    standIn = devserver::LoginStandIn::create(
        {{"host", "127.0.0.1"}, {"port", 0}, {"catalogues", LK_ASSETS_DIR}, {"guest", "wrong"}}, "",
        &err);
    ASSERT_TRUE(standIn) << err;
    ASSERT_TRUE(standIn->start(&err)) << err;
    startServer();
    // A user who logs in with an account and whose password is not remembered: every later
    // start opens the login screen with its buttons and waits for a tap.
    userDefaults().setIntegerForKey("login_type", LoginData::TYPE::PWD);
    userDefaults().setStringForKey(
        "Account", nlohmann::json{{"username", kUserName}, {"account_id", kAccountId}}.dump());
  }
  void TearDown() override {
    driver.reset();
    AppTest::TearDown();
    standIn.reset();
    netSettings() = savedNet_;
  }

  // The sample lobby in download/src/hall/ as an update leaves it, signed with the test's key.
  void installLobby() {
    const std::string package = std::string(LK_BUILD_DIR) + "/samples/hall/package";
    pack::PackOptions o{package, work / "packed", "hall", "1.0.0", "http://tree.invalid/", *key};
    auto r = pack::packModule(o);
    ASSERT_TRUE(r.ok) << r.error;
    fs::create_directories(hallTree());
    fs::copy(package, hallTree(), fs::copy_options::recursive);
    auto manifest = assets::Manifest::parse(test::readText(work / "packed/hall/project.manifest"));
    ASSERT_TRUE(manifest);
    test::writeText(hallTree() + "project.manifest", manifest->storedText());
  }
  std::string hallTree() const { return writableDir + "download/src/hall/"; }

  // One start of the app in `region`, with the navigation configuration stored and served,
  // up to the login screen in normal mode.
  void startIn(const std::string& region) {
    if (started_) stopApp();
    started_ = true;
    host().loop.addCompletionSource("login-server", [this] { standIn->server().poll(); });
    const nlohmann::json nav = {{"login_ip", "127.0.0.1"},
                                {"port", standIn->port()},
                                {"login_download_url", url("/files/")},
                                {"login_version", "1.0.1"},
                                {"default_language", 1},
                                {"language", "en"},
                                {"region", region}};
    server->setNavigation(kPackage, nav);
    std::ofstream(storedCfg()) << nav.dump();
    auto build = buildConfigFor({url("/nav/")});
    build["HotUpdatePublicKey"] = key->publicBase64;
    writeBuildConfig(build);
    env().set("NOT_NEED_DOWNLOAD", std::make_shared<bool>(true));
    boot();
    driver = std::make_unique<engine::UiDriver>();
    ASSERT_TRUE(runApp([] {
      auto s = LoginLayer::shown();
      auto b = s ? s->btn_guest.lock() : nullptr;
      return s && !s->autoLogining && b && b->isVisibleInTree();
    }));
    runApp([] { return false; }, 60);  // a second for anything that would still change
  }

  bool runApp(const std::function<bool()>& pred, int maxFrames = 20000) {
    return test::runUntilSettledIo(clock_, pred, {.maxFrames = maxFrames, .waitPerFrameMs = 5});
  }
  std::shared_ptr<engine::Button> serviceButton() const {
    auto s = LoginLayer::shown();
    return s ? s->btn_service.lock() : nullptr;
  }
  std::shared_ptr<engine::Node> panel() const {
    auto scene = host().director.getRunningScene();
    return scene ? scene->getChildByName("Panel_service") : nullptr;
  }
  // Draws the running scene; with LK_TEST_PICTURES set, keeps it there as NAME.png.
  std::unique_ptr<render::OffscreenRenderer> look(const std::string& name) {
    auto picture = std::make_unique<render::OffscreenRenderer>(1280, 720);
    EXPECT_TRUE(picture->ok()) << picture->error();
    picture->paintRunningScene();
    test::keepPicture(*picture, name);
    return picture;
  }
  std::string full(const std::string& file) const { return fileUtils().fullPathForFilename(file); }
  bool boxShown(const std::string& text) const {
    return screenShows("MsgBoxBaseLayer") && screenShows(text);
  }

  test::TempDir work;
  std::optional<assets::SigningKey> key;
  std::unique_ptr<devserver::LoginStandIn> standIn;
  std::unique_ptr<engine::UiDriver> driver;

 private:
  NetSettings savedNet_;
  bool started_ = false;
};

// Every region of the contact-icon table, each at a start of its own: the button is shown and
// draws the region's icon from the lobby's tree.
TEST_F(LaterStartServiceTest, EveryRegionOfTheTableDrawsItsContactIconOnTheServiceButton) {
  const auto table = MakeConstDef()->ServiceList;
  ASSERT_FALSE(table.empty());
  for (const auto& [region, icon] : table) {
    SCOPED_TRACE("region " + region);
    startIn(region);
    auto button = serviceButton();
    ASSERT_TRUE(button && button->isVisibleInTree());
    ASSERT_EQ(env().get<ConfigParam>(kConfigParamSlot)->Region, region);
    const std::string file = full(icon);
    ASSERT_EQ(file, hallTree() + icon.substr(std::string("hall/").size()))
        << "the icon comes from the installed lobby";
    EXPECT_EQ(button->getNormalFile().file, icon);
    auto picture = look("service-button-" + region);
    const Box box = boxOf(*button, *picture);
    EXPECT_GE(shareShowing(*picture, box, file), 0.9) << "the button draws the region's icon";
    EXPECT_LT(shareShowing(*picture, box, full(kOwnFace)), 0.5) << "not the button's own face";
  }
}

// An installed lobby whose icon for the region cannot be shown: the button keeps its own
// face, drawn, and a line says why.
struct UnusableIcon {
  const char* name;
  std::function<void(const std::string& file)> spoil;
  friend void PrintTo(const UnusableIcon& i, std::ostream* os) { *os << i.name; }
};

class UnusableIconTest : public LaterStartServiceTest,
                         public ::testing::WithParamInterface<UnusableIcon> {};

TEST_P(UnusableIconTest, TheButtonKeepsItsOwnFace) {
  GetParam().spoil(hallTree() + "res/lobby/viber.png");
  startIn("mm");
  auto button = serviceButton();
  ASSERT_TRUE(button && button->isVisibleInTree());
  EXPECT_EQ(button->getNormalFile().file, kOwnFace);
  auto picture = look(std::string("service-button-icon-") + GetParam().name);
  EXPECT_GE(shareShowing(*picture, boxOf(*button, *picture), full(kOwnFace)), 0.9);
  EXPECT_TRUE(logged("service icon hall/res/lobby/viber.png cannot be shown"));
}

INSTANTIATE_TEST_SUITE_P(
    Icon, UnusableIconTest,
    ::testing::Values(UnusableIcon{"Missing", [](const std::string& f) { fs::remove(f); }},
                      UnusableIcon{
                          "NoPicture",
                          [](const std::string& f) { std::ofstream(f, std::ios::trunc) << "no"; }},
                      // The header and the size are there, the pixels are not.
                      UnusableIcon{"CutShort",
                                   [](const std::string& f) {
                                     const std::string whole = test::readText(f);
                                     std::ofstream(f, std::ios::trunc | std::ios::binary)
                                         << whole.substr(0, whole.size() / 3);
                                   }}),
    [](const ::testing::TestParamInfo<UnusableIcon>& i) { return std::string(i.param.name); });

// What the open panel `root` shows in the picture: the panel drawn on its own background over
// the shade, and its title and account legible on it.
void expectPanelShown(const engine::Node::Ptr& root, const render::OffscreenRenderer& picture) {
  ASSERT_TRUE(root);
  auto board = root->getChildByName("panel");
  ASSERT_TRUE(board);
  const Box area = boxOf(*board, picture);
  // The panel's own face, not the shaded screen below: a point of its plain paper shows the
  // colour of its picture there.
  const std::string face = fileUtils().fullPathForFilename("hall/res/lobby/service_panel.png");
  ASSERT_FALSE(face.empty());
  auto faceImage = engine::decodeImage(face, nullptr);
  ASSERT_TRUE(faceImage);
  const Rgba ground = picture.pixel(area.x + area.width / 8, area.y + area.height / 2);
  EXPECT_TRUE(
      test::near(ground, pixelOf(*faceImage, faceImage->width() / 8, faceImage->height() / 2)))
      << "the panel is drawn on its background";
  for (const char* name : {"title", "account"}) {
    auto text = board->findChild(name);
    ASSERT_TRUE(text) << name;
    EXPECT_GE(strongestContrast(picture, boxOf(*text, picture), ground), 4.5) << name;
  }
}

int requestsOf(devserver::LoginStandIn& standIn, const std::string& type) {
  int n = 0;
  for (const auto& r : standIn.service().received())
    if (r.msg && r.msg->typeName() == type) ++n;
  return n;
}

TEST_F(LaterStartServiceTest, ThePanelOpensClosesAndOpensAgainAndTheLoginScreenActsAfter) {
  startIn("mm");
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_service"));
    ASSERT_TRUE(runApp([&] { return gStates_Exists("Panel_service") && panel(); })) << "opened";
    runApp([] { return false; }, 30);
    EXPECT_TRUE(screenShows("ID " + std::to_string(kAccountId) + "  " + kUserName));
    auto picture = look("service-panel-open-" + std::to_string(round));
    expectPanelShown(panel(), *picture);

    // The shade keeps taps from the screen below while the panel is open.
    ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_return"));
    runApp([] { return false; }, 30);
    EXPECT_FALSE(screenShows("MsgBoxBaseLayer")) << "the exit question came through the shade";

    ASSERT_TRUE(driver->tap("Panel_service/btn_close"));
    ASSERT_TRUE(runApp([&] { return !gStates_Exists("Panel_service") && !panel(); })) << "closed";
    runApp([] { return false; }, 30);
    look("service-panel-closed-" + std::to_string(round));
  }
  EXPECT_EQ(requestsOf(*standIn, "PKG_Client_Lobby_RegisterTempMsgService"), 2);

  // The login screen's buttons act again: the exit asks, its cancel keeps the app, and a
  // guest login reaches the server (which refuses it with a box).
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_return"));
  ASSERT_TRUE(runApp([&] { return boxShown("Are you sure you want to stop playing?"); }));
  runApp([] { return false; }, 20);  // the box grows in for 0.2 s
  ASSERT_TRUE(driver->tap("MsgBoxBaseLayer/_lang_btn_cancel"));
  ASSERT_TRUE(runApp([&] { return !screenShows("MsgBoxBaseLayer"); }));
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_guest"));
  ASSERT_TRUE(runApp([&] { return boxShown("Incorrect username or password"); }));
  look("service-panel-then-guest-login");
}

// The "?" of the password popup opens the panel over the popup; its close gives the popup
// back, whose own close then works.
TEST_F(LaterStartServiceTest, OverThePasswordPopupTheCloseGivesThePopupBack) {
  startIn("mm");
  ASSERT_TRUE(driver->tap("LoginLayer/panel/btn_password"));
  ASSERT_TRUE(runApp([&] { return gStates_Exists("PasswordLoginLayer"); }));
  runApp([] { return false; }, 40);  // the popup grows in
  ASSERT_TRUE(driver->tap("PasswordLoginLayer/popup/btn_service"));
  ASSERT_TRUE(runApp([&] { return gStates_Exists("Panel_service") && panel(); }));
  runApp([] { return false; }, 30);
  auto picture = look("service-panel-over-password-popup");
  expectPanelShown(panel(), *picture);

  ASSERT_TRUE(driver->tap("Panel_service/btn_close"));
  ASSERT_TRUE(runApp([&] { return !gStates_Exists("Panel_service") && !panel(); }));
  EXPECT_TRUE(gStates_Exists("PasswordLoginLayer"));
  runApp([] { return false; }, 30);
  look("service-panel-closed-over-password-popup");
  ASSERT_TRUE(driver->tap("PasswordLoginLayer/popup/btn_close"));
  ASSERT_TRUE(runApp([&] { return !gStates_Exists("PasswordLoginLayer"); }));
}

}  // namespace
}  // namespace lk
