// The real window, on a virtual X display (Xvfb): mouse clicks sent through the X server reach
// the screens as touches, typed keys reach the edit box being edited, a resized window shows
// the whole screen centred, and an idle window with an unchanged scene draws nothing.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bootstrap/MsgBoxBaseLayer.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/base/g_sound.h"
#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/UiDriver.h"
#include "platform/engine/ui/EditBox.h"
#include "platform/engine/ui/Layout.h"
#include "platform/render/WindowRenderer.h"
#include "runtime/ModuleCache.h"
#include "support/LoopTest.h"
#include "support/TempResources.h"
#include "support/XEvents.h"
#include "support/Xvfb.h"

namespace lk::render {
namespace {

class WindowTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    xvfb = std::make_unique<test::Xvfb>();
    ASSERT_TRUE(xvfb->ok()) << xvfb->error();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    modules().drop(bootstrap::MsgBoxBaseLayer::kModule);
    modules().drop(GSound::kModule);
    mainLoopCallback(gUpdate);
    test::TempResources::addAssetsSearchPath();
    scene = engine::Scene::create();
    host().director.runWithScene(scene);
    GSound::registerModule();
    modules().require(GSound::kModule);
    std::string error;
    window = WindowRenderer::open(&error);
    ASSERT_TRUE(window) << error;
    auto w = window;
    host().loop.setInput([w] { w->input(); });
    host().loop.addRenderer([w] { w->frame(); });
    x = std::make_unique<test::XEvents>(window->window());
    ASSERT_TRUE(x->ok()) << "an X11 window";
    waitFrames(10);  // the window is mapped and drawn
  }
  void TearDown() override {
    host().loop.setInput({});
    host().loop.setRenderer({});
    if (modules().isLoaded(GSound::kModule)) GSound::global()->shutdown();
    scene.reset();
    window.reset();
    xvfb.reset();
    unsetenv("SDL_VIDEODRIVER");
    LoopTest::TearDown();
  }
  // Runs frames until `pred` holds, waiting for the X server's events between frames; at
  // most `maxFrames` frames.
  bool waitUntil(const std::function<bool()>& pred, int maxFrames = 300) {
    for (int i = 0; i < maxFrames; ++i) {
      if (pred()) return true;
      host().loop.runFrame();
      SDL_WaitEventTimeout(nullptr, 10);
    }
    return pred();
  }
  void waitFrames(int n) {
    for (int i = 0; i < n; ++i) host().loop.runFrame();
  }
  void click(SDL_Point p) { x->click(p); }
  SDL_Point on(const engine::Node& n) const {
    return window->toWindow(engine::UiDriver::centreOf(n));
  }

  std::unique_ptr<test::Xvfb> xvfb;
  std::shared_ptr<engine::Scene> scene;
  std::shared_ptr<WindowRenderer> window;
  std::unique_ptr<test::XEvents> x;
};

TEST_F(WindowTest, AClickOnOkRunsTheMessageBoxCallback) {
  int confirmed = 0;
  auto box = bootstrap::MsgBoxBaseLayer::create();
  ASSERT_TRUE(box);
  box->ShowMsgBox("网络连接失败，请检查网络", [&] { ++confirmed; }, nullptr);
  waitFrames(20);  // the dialog has grown to its size
  auto ok = box->root()->getChild("bg/_lang_btn_ok");
  ASSERT_TRUE(ok && ok->isVisible());
  click({on(*ok).x - 300, on(*ok).y});  // beside the button, on the modal panel
  EXPECT_FALSE(waitUntil([&] { return confirmed > 0; }, 30));
  click(on(*ok));
  ASSERT_TRUE(waitUntil([&] { return confirmed > 0; }));
  EXPECT_EQ(confirmed, 1);
  EXPECT_FALSE(box->root()) << "the box closed";
}

TEST_F(WindowTest, AnIdleWindowDrawsNothing) {
  auto box = bootstrap::MsgBoxBaseLayer::create();
  box->ShowMsgBox("idle", nullptr, nullptr);
  waitFrames(30);
  const int drawn = window->paints();
  waitFrames(60);
  EXPECT_EQ(window->paints(), drawn) << "nothing changed, so nothing was drawn";
  box->close();
  waitFrames(1);
  EXPECT_EQ(window->paints(), drawn + 1) << "a change is drawn once";
}

TEST_F(WindowTest, TypedKeysGoToTheEditBoxBeingEdited) {
  auto edit = engine::EditBox::create({400, 60});
  edit->setPosition(640, 360);
  edit->setMaxLength(4);
  edit->setInputFlag(engine::EditBox::InputFlag::Password);
  std::vector<std::string> events;
  edit->registerEditHandler([&](const std::string& e, const engine::Node::Ptr&) { events.push_back(e); });
  scene->addChild(edit);
  waitFrames(2);
  click(on(*edit));
  ASSERT_TRUE(waitUntil([&] { return edit->isEditing(); }));
  auto key = [&](const char* name) { x->key(name); };
  for (const char* k : {"a", "b", "c", "d", "e"}) key(k);
  ASSERT_TRUE(waitUntil([&] { return edit->getText().size() == 4; }));
  key("BackSpace");
  ASSERT_TRUE(waitUntil([&] { return edit->getText() == "abc"; }));
  key("Return");
  ASSERT_TRUE(waitUntil([&] { return !edit->isEditing(); }));
  EXPECT_EQ(events.front(), "began");
  EXPECT_EQ(events.back(), "return");
  EXPECT_EQ(edit->describe(), "***") << "a password box shows stars";
}

// A window of another shape than the screens' shows the whole design area, as large as the
// window holds it and centred, with black bars at the two other edges; a click lands where
// a button is drawn.
TEST_F(WindowTest, AResizedWindowShowsTheWholeScreenCentred) {
  const engine::Size design{1280, 720};
  ASSERT_EQ(host().director.getVisibleSize().width, design.width);
  ASSERT_EQ(host().director.getVisibleSize().height, design.height);
  // A grey screen with a coloured square in each corner: a cut edge loses its two squares.
  auto fill = [&](engine::Vec2 at, engine::Size size, engine::Color3B c) {
    auto l = engine::Layout::create();
    l->setAnchorPoint({0, 0});
    l->setPosition(at);
    l->setContentSize(size);
    l->setBackGroundColorType(engine::Layout::BackGroundColorType::Solid);
    l->setBackGroundColor(c);
    scene->addChild(l);
  };
  const engine::Color3B grey{90, 90, 90};
  fill({0, 0}, design, grey);
  struct Corner {
    engine::Vec2 centre;
    engine::Color3B colour;
  };
  const Corner corners[] = {{{20, 20}, {220, 30, 30}},
                            {{1260, 20}, {30, 200, 30}},
                            {{20, 700}, {30, 30, 220}},
                            {{1260, 700}, {230, 220, 30}}};
  for (const auto& c : corners) fill({c.centre.x - 20, c.centre.y - 20}, {40, 40}, c.colour);

  struct Shape {
    int width, height;
  };
  // Narrower than the screens (bars above and below), lower and wider (bars beside). The
  // virtual display is 1280 x 720, and only pixels on it can be read.
  for (const Shape shape : {Shape{960, 720}, Shape{1280, 540}, Shape{1200, 600}}) {
    SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
    const int drawn = window->paints();
    x->resize(shape.width, shape.height);
    ASSERT_TRUE(waitUntil([&] {
      int w = 0, h = 0;
      SDL_GetWindowSize(window->window(), &w, &h);
      return w == shape.width && h == shape.height && window->paints() > drawn;
    })) << "the window took its new size and was drawn again";
    waitFrames(2);
    const engine::Size visible = host().director.getVisibleSize();
    EXPECT_EQ(visible.width, design.width) << "the screens keep their size";
    EXPECT_EQ(visible.height, design.height) << "the screens keep their size";

    const double scale = std::min(shape.width / design.width, shape.height / design.height);
    const double left = (shape.width - design.width * scale) / 2;
    const double top = (shape.height - design.height * scale) / 2;
    auto place = [&](engine::Vec2 p) {
      return SDL_Point{static_cast<int>(std::lround(left + p.x * scale)),
                       static_cast<int>(std::lround(top + (design.height - p.y) * scale))};
    };
    auto expectColour = [&](SDL_Point p, engine::Color3B c, const char* what) {
      const SDL_Color got = x->pixel(p);
      ASSERT_EQ(got.a, 255) << "cannot read the pixel at " << p.x << "," << p.y;
      EXPECT_TRUE(std::abs(got.r - c.r) <= 8 && std::abs(got.g - c.g) <= 8 &&
                  std::abs(got.b - c.b) <= 8)
          << what << " at " << p.x << "," << p.y << ": " << int(got.r) << "," << int(got.g) << ","
          << int(got.b);
    };
    for (const auto& c : corners) expectColour(place(c.centre), c.colour, "a corner's square");
    expectColour(place({640, 360}), grey, "the middle of the screen");
    // The bars: half way between the window's edge and the picture's, on both sides.
    const engine::Color3B black{0, 0, 0};
    if (left >= 2) {
      expectColour({static_cast<int>(left / 2), shape.height / 2}, black, "the left bar");
      expectColour({shape.width - 1 - static_cast<int>(left / 2), shape.height / 2}, black,
                   "the right bar");
    }
    if (top >= 2) {
      expectColour({shape.width / 2, static_cast<int>(top / 2)}, black, "the top bar");
      expectColour({shape.width / 2, shape.height - 1 - static_cast<int>(top / 2)}, black,
                   "the bottom bar");
    }

    int confirmed = 0;
    auto box = bootstrap::MsgBoxBaseLayer::create();
    ASSERT_TRUE(box);
    box->ShowMsgBox("resized", [&] { ++confirmed; }, nullptr);
    waitFrames(20);  // the dialog has grown to its size
    auto ok = box->root()->getChild("bg/_lang_btn_ok");
    ASSERT_TRUE(ok && ok->isVisible());
    click(place(engine::UiDriver::centreOf(*ok)));
    ASSERT_TRUE(waitUntil([&] { return confirmed > 0; })) << "the click reached OK";
    EXPECT_FALSE(box->root()) << "the box closed";
    waitFrames(2);
  }
}

// Sets environment variables for one scope ("NAME=value" sets, "NAME" removes) and puts the
// old values back.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::vector<std::string>& changes) {
    for (const auto& c : changes) {
      const std::string name = c.substr(0, c.find('='));
      const char* old = std::getenv(name.c_str());
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (c.find('=') == std::string::npos)
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), c.substr(c.find('=') + 1).c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// When no display can be reached, SDL would fall back to a driver whose window nobody sees;
// the window is refused instead, unless that driver is asked for by name.
TEST(WindowRendererOpen, AWindowNobodyCanSeeIsRefused) {
  struct Case {
    std::vector<std::string> env;
    bool opens;
  };
  const Case cases[] = {
      {{"DISPLAY=" + test::unusedDisplayName(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, false},
      {{"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, false},
      {{"DISPLAY=" + test::unusedDisplayName(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER=offscreen"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.env));
    ScopedEnv env(c.env);
    std::string error;
    auto window = WindowRenderer::open(&error);
    EXPECT_EQ(window != nullptr, c.opens) << error;
    if (!c.opens) {
      EXPECT_EQ(error.rfind("no display for a window", 0), 0u) << error;
    }
  }
}

}  // namespace
}  // namespace lk::render
