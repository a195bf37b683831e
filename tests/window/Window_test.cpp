// The real window, on a virtual X display (Xvfb): mouse clicks sent through the X server reach
// the screens as touches, typed keys reach the edit box being edited, a resized window shows
// the whole screen centred (texts and clipped lists included), a minimised window keeps the
// app running, and an idle window with an unchanged scene draws nothing.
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
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/EditBox.h"
#include "platform/engine/ui/Layout.h"
#include "platform/engine/ui/ScrollView.h"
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

// Where the design area lies in a window of another shape, worked out from the shapes alone:
// as large as the window holds it, centred.
struct Letterbox {
  Letterbox(engine::Size design, int width, int height)
      : design(design),
        scale(std::min(width / design.width, height / design.height)),
        left((width - design.width * scale) / 2),
        top((height - design.height * scale) / 2) {}
  SDL_Point place(engine::Vec2 p) const {
    return {static_cast<int>(std::lround(left + p.x * scale)),
            static_cast<int>(std::lround(top + (design.height - p.y) * scale))};
  }
  // A rectangle of the design area in window pixels (left, top, right, bottom).
  SDL_Rect place(const engine::Rect& r) const {
    const SDL_Point a = place(engine::Vec2{r.origin.x, r.origin.y + r.size.height});
    const SDL_Point b = place(engine::Vec2{r.origin.x + r.size.width, r.origin.y});
    return {a.x, a.y, b.x - a.x, b.y - a.y};
  }
  engine::Size design;
  double scale, left, top;
};

bool near(SDL_Color got, engine::Color3B want) {
  return std::abs(got.r - want.r) <= 8 && std::abs(got.g - want.g) <= 8 &&
         std::abs(got.b - want.b) <= 8;
}

// Narrower than the screens (bars above and below), lower and wider (bars beside). The
// virtual display is 1280 x 720, and only pixels on it can be read.
struct Shape {
  int width, height;
};
constexpr Shape kShapes[] = {{960, 720}, {1280, 540}, {1200, 600}};

class ResizedWindowTest : public WindowTest {
 protected:
  const engine::Size design{1280, 720};

  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(host().director.getVisibleSize().width, design.width);
    ASSERT_EQ(host().director.getVisibleSize().height, design.height);
  }
  // Gives the window a new size and waits until it is drawn in it.
  void resizeTo(Shape shape) {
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
  }
  // Runs frames until the window has drawn what the scene shows now.
  void drawn() {
    const int before = window->paints();
    waitUntil([&] { return window->paints() > before; }, 30);
    waitFrames(2);
  }
  // A solid rectangle of the design area.
  std::shared_ptr<engine::Layout> fill(engine::Vec2 at, engine::Size size, engine::Color3B c) {
    auto l = engine::Layout::create();
    l->setAnchorPoint({0, 0});
    l->setPosition(at);
    l->setContentSize(size);
    l->setBackGroundColorType(engine::Layout::BackGroundColorType::Solid);
    l->setBackGroundColor(c);
    scene->addChild(l);
    return l;
  }
  void expectColour(SDL_Point p, engine::Color3B c, const char* what) {
    const SDL_Color got = x->pixel(p);
    ASSERT_EQ(got.a, 255) << "cannot read the pixel at " << p.x << "," << p.y;
    EXPECT_TRUE(near(got, c)) << what << " at " << p.x << "," << p.y << ": " << int(got.r) << ","
                              << int(got.g) << "," << int(got.b);
  }
};

// A window of another shape than the screens' shows the whole design area, as large as the
// window holds it and centred, with black bars at the two other edges; a click lands where
// a button is drawn.
TEST_F(ResizedWindowTest, AResizedWindowShowsTheWholeScreenCentred) {
  // A grey screen with a coloured square in each corner: a cut edge loses its two squares.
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

  for (const Shape shape : kShapes) {
    SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
    resizeTo(shape);
    const Letterbox box(design, shape.width, shape.height);
    for (const auto& c : corners) expectColour(box.place(c.centre), c.colour, "a corner's square");
    expectColour(box.place(engine::Vec2{640, 360}), grey, "the middle of the screen");
    // The bars: half way between the window's edge and the picture's, on both sides.
    const engine::Color3B black{0, 0, 0};
    if (box.left >= 2) {
      expectColour({static_cast<int>(box.left / 2), shape.height / 2}, black, "the left bar");
      expectColour({shape.width - 1 - static_cast<int>(box.left / 2), shape.height / 2}, black,
                   "the right bar");
    }
    if (box.top >= 2) {
      expectColour({shape.width / 2, static_cast<int>(box.top / 2)}, black, "the top bar");
      expectColour({shape.width / 2, shape.height - 1 - static_cast<int>(box.top / 2)}, black,
                   "the bottom bar");
    }

    int confirmed = 0;
    auto msg = bootstrap::MsgBoxBaseLayer::create();
    ASSERT_TRUE(msg);
    msg->ShowMsgBox("resized", [&] { ++confirmed; }, nullptr);
    waitFrames(20);  // the dialog has grown to its size
    auto ok = msg->root()->getChild("bg/_lang_btn_ok");
    ASSERT_TRUE(ok && ok->isVisible());
    click(box.place(engine::UiDriver::centreOf(*ok)));
    ASSERT_TRUE(waitUntil([&] { return confirmed > 0; })) << "the click reached OK";
    EXPECT_FALSE(msg->root()) << "the box closed";
    waitFrames(2);
  }
}

// The titles of a box's two buttons are texts placed by their anchor, which the window must
// move with the picture: each title is drawn on its own button, in every shape. A title's
// pixels are those that change when the title alone is hidden.
TEST_F(ResizedWindowTest, TextInAResizedWindowIsDrawnOnItsButton) {
  fill({0, 0}, design, {90, 90, 90});
  auto msg = bootstrap::MsgBoxBaseLayer::create();
  ASSERT_TRUE(msg);
  msg->ShowMsgBox("two buttons", [] {}, [] {});
  waitFrames(20);  // the dialog has grown to its size
  for (const Shape shape : kShapes) {
    SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
    resizeTo(shape);
    const Letterbox box(design, shape.width, shape.height);
    for (const char* name : {"bg/_lang_btn_confirm", "bg/_lang_btn_cancel"}) {
      SCOPED_TRACE(name);
      auto button = std::dynamic_pointer_cast<engine::Button>(msg->root()->getChild(name));
      ASSERT_TRUE(button && button->isVisible());
      ASSERT_TRUE(button->getTitleRenderer());
      const test::WindowPicture with = x->picture();
      button->getTitleRenderer()->setVisible(false);
      drawn();
      const test::WindowPicture without = x->picture();
      button->getTitleRenderer()->setVisible(true);
      drawn();
      ASSERT_TRUE(with.ok() && without.ok()) << "cannot read the window";
      ASSERT_EQ(with.width, without.width);
      const SDL_Rect on = box.place(button->getWorldBox());
      int inside = 0, outside = 0;
      for (int py = 0; py < with.height; ++py)
        for (int px = 0; px < with.width; ++px) {
          const SDL_Color a = with.at(px, py), b = without.at(px, py);
          if (a.r == b.r && a.g == b.g && a.b == b.b) continue;
          const bool in = px >= on.x - 1 && px <= on.x + on.w && py >= on.y - 1 && py <= on.y + on.h;
          ++(in ? inside : outside);
        }
      EXPECT_GT(inside, 50) << "the title is drawn on its button";
      EXPECT_EQ(outside, 0) << "pixels of the title lie off its button";
    }
  }
}

// What a list draws is clipped to the list; what is drawn after it is clipped to the picture
// again, never to the whole window: a strip wider and taller than the screens leaves the bars
// black in every shape.
TEST_F(ResizedWindowTest, DrawingAfterAListsClipStaysInsideThePicture) {
  const engine::Color3B grey{90, 90, 90}, red{220, 30, 30}, black{0, 0, 0};
  fill({0, 0}, design, grey);
  auto list = engine::ScrollView::create();
  list->setAnchorPoint({0, 0});
  list->setPosition(400, 200);
  list->setContentSize({300, 200});
  list->setDirection(engine::ScrollView::Direction::Vertical);
  list->setInnerContainerSize({300, 600});
  scene->addChild(list);
  auto row = engine::Layout::create();
  row->setContentSize({300, 600});
  row->setBackGroundColorType(engine::Layout::BackGroundColorType::Solid);
  row->setBackGroundColor({30, 30, 220});
  list->addChild(row);
  // After the list: a cross of strips that reach past every edge of the screens.
  fill({-400, 330}, {design.width + 800, 60}, red);
  fill({610, -400}, {60, design.height + 800}, red);
  for (const Shape shape : kShapes) {
    SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
    resizeTo(shape);
    const Letterbox box(design, shape.width, shape.height);
    expectColour(box.place(engine::Vec2{550, 250}), {30, 30, 220}, "the list's row");
    expectColour(box.place(engine::Vec2{550, 150}), grey, "below the list");
    expectColour(box.place(engine::Vec2{5, 360}), red, "the strip at the picture's left edge");
    expectColour(box.place(engine::Vec2{640, 5}), red, "the strip at the picture's bottom edge");
    const SDL_Point middle = box.place(engine::Vec2{640, 360});
    if (box.left >= 2) {
      expectColour({static_cast<int>(box.left / 2), middle.y}, black, "the left bar");
      expectColour({shape.width - 1 - static_cast<int>(box.left / 2), middle.y}, black,
                   "the right bar");
    }
    if (box.top >= 2) {
      expectColour({middle.x, static_cast<int>(box.top / 2)}, black, "the top bar");
      expectColour({middle.x, shape.height - 1 - static_cast<int>(box.top / 2)}, black,
                   "the bottom bar");
    }
  }
}

// A window manager takes a minimised window off the screen (an unmap) and puts it back when
// the user restores it: the app runs on through both, and the restored window is drawn and
// takes clicks again.
TEST_F(WindowTest, AMinimisedWindowKeepsTheAppRunning) {
  auto hidden = [&] { return (SDL_GetWindowFlags(window->window()) & SDL_WINDOW_HIDDEN) != 0; };
  ASSERT_FALSE(hidden());
  x->unmap();
  ASSERT_TRUE(waitUntil(hidden)) << "the window learnt it was taken off the screen";
  waitFrames(30);
  EXPECT_FALSE(host().director.isEnded()) << "a minimised window ended the app";

  int confirmed = 0;
  auto box = bootstrap::MsgBoxBaseLayer::create();
  ASSERT_TRUE(box);
  box->ShowMsgBox("restored", [&] { ++confirmed; }, nullptr);
  waitFrames(20);  // the dialog has grown to its size, unseen
  const int drawn = window->paints();
  x->map();
  ASSERT_TRUE(waitUntil([&] { return !hidden() && window->paints() > drawn; }))
      << "the restored window was drawn again";
  EXPECT_FALSE(host().director.isEnded()) << "a restored window ended the app";
  auto ok = box->root()->getChild("bg/_lang_btn_ok");
  ASSERT_TRUE(ok && ok->isVisible());
  click(on(*ok));
  ASSERT_TRUE(waitUntil([&] { return confirmed > 0; })) << "the click reached OK";
  EXPECT_FALSE(host().director.isEnded());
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
