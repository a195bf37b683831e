// Pictures of screens, drawn offscreen by the software renderer and checked by their pixels:
// what a person would see of a loading bar, a message box's text, a scrolled list, a button
// that takes its image's size, and a picture drawn into a part of its target (the window's).
#include <gtest/gtest.h>

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/engine/UiDriver.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/ListView.h"
#include "platform/engine/ui/LoadingBar.h"
#include "platform/engine/ui/Text.h"
#include "platform/render/DrawList.h"
#include "platform/render/Fonts.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/Painter.h"
#include "support/LoopTest.h"
#include "support/Pictures.h"
#include "support/TempResources.h"

namespace lk::render {
namespace {

using engine::Node;
using engine::Rect;
using engine::Vec2;
using test::near;
using test::Rgba;

// Runs a scene, lets a test put nodes into it, paints it into an offscreen picture and reads
// single pixels back. Tests speak in design units with y upwards, while the picture counts rows
// from the top, so at() and changedInside() convert between the two. The picture can be painted
// again after each change to the scene.
class RenderingTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    scene = engine::Scene::create();
    host().director.runWithScene(scene);
    test::TempResources::addAssetsSearchPath();
  }
  void TearDown() override {
    scene.reset();
    LoopTest::TearDown();
  }
  // Paints the running scene into `picture` (1280 x 720, the design size).
  void paint() {
    ASSERT_TRUE(picture.ok()) << picture.error();
    // A renderer can be ok() and still report an error, as it does when it has no font, so both
    // are checked before painting.
    ASSERT_TRUE(picture.error().empty()) << picture.error();
    picture.paintRunningScene();
  }
  // A point of the design area on the picture (y from the top).
  Rgba at(Vec2 world) const {
    // One design unit is one pixel, and only y is turned round: the point (250, 290) is read at
    // column 250, row 430.
    return picture.pixel(static_cast<int>(std::floor(world.x)),
                         static_cast<int>(std::floor(720 - world.y)));
  }
  // How many pixels of the rectangle (design units) differ between two paints.
  static int changedInside(const OffscreenRenderer& a, const OffscreenRenderer& b, const Rect& r,
                           bool inside) {
    int n = 0;
    for (int y = 0; y < 720; ++y)
      for (int x = 0; x < 1280; ++x) {
        // Tests the middle of the pixel, not its corner, so a pixel on the rectangle's edge falls
        // clearly on one side. Row 0 has its middle at y 719.5.
        const bool in = r.contains({x + 0.5, 720 - y - 0.5});
        if (in == inside && !(a.pixel(x, y) == b.pixel(x, y))) ++n;
      }
    return n;
  }

  std::shared_ptr<engine::Scene> scene;
  OffscreenRenderer picture{1280, 720};
  test::TempResources res;
};

TEST_F(RenderingTest, TheLoadingBarAtHalfFillsHalfItsTrack) {
  auto screen = engine::LayoutLoader::createNode("bootstrap/res/csb/Download.csb");
  ASSERT_TRUE(screen);
  scene->addChild(screen);
  auto bar = screen->findChildAs<engine::LoadingBar>("loading_bar");
  ASSERT_TRUE(bar);
  auto img = host().director.getTextureCache().image(bar->getFullPath());
  ASSERT_TRUE(img) << "the bar's image is decoded";
  ASSERT_EQ(img->width(), 792);
  // The middle row of the decoded image. The pitch is the length of a row in bytes, which can be
  // more than width times 4, so rows are stepped by pitch and pixels within a row by 4.
  const auto* row = static_cast<const uint8_t*>(img->surface()->pixels) +
                    img->height() / 2 * img->surface()->pitch;
  // The expected colour is taken from the bar's own image, at about the middle of its 792 pixels.
  const Rgba fill{row[400 * 4], row[400 * 4 + 1], row[400 * 4 + 2], 255};

  const Rect box = bar->getWorldBox();
  const double y = box.origin.y + box.size.height / 2;
  // Going from 50 down to 25 also shows that a bar can shrink again on a repaint.
  for (double percent : {50.0, 25.0, 100.0}) {
    SCOPED_TRACE(percent);
    bar->setPercent(percent);
    paint();
    // Where the fill should stop. On a box 800 wide, 25 percent ends 200 units from its left edge.
    // The samples lie 6 units to each side of that point, clear of the edge itself.
    const double end = box.origin.x + box.size.width * percent / 100;
    EXPECT_TRUE(near(at({box.origin.x + 20, y}), fill)) << "filled from the left";
    EXPECT_TRUE(near(at({end - 6, y}), fill)) << "filled up to the percent";
    // At 100 percent the fill ends with the bar, and no track is left to look at.
    if (percent < 100) {
      EXPECT_FALSE(near(at({end + 6, y}), fill, 60)) << "the track beyond it";
    }
  }
}

TEST_F(RenderingTest, AMessageBoxTextDrawsItsGlyphsInsideItsLabel) {
  auto box = engine::LayoutLoader::createNode("bootstrap/res/csb/MsgBoxBaseLayer.csb");
  ASSERT_TRUE(box);
  scene->addChild(box);
  auto text = box->findChildAs<engine::Text>("text");
  ASSERT_TRUE(text);
  // Measured once, before the text changes, so every message is held to the same rectangle.
  const Rect bounds = text->getWorldBox();
  // A second picture of the same screen with the text cleared. Any pixel that differs from it was
  // drawn by the text, whatever lies behind the label.
  OffscreenRenderer empty{1280, 720};
  text->setString("");
  empty.paintRunningScene();
  for (const char* message : {"网络连接失败，请检查网络", "Network error, try again", "确定"}) {
    SCOPED_TRACE(message);
    text->setString(message);
    paint();
    EXPECT_GT(changedInside(empty, picture, bounds, true), 150) << "glyph pixels in the label";
    EXPECT_EQ(changedInside(empty, picture, bounds, false), 0) << "nothing outside it";
  }
}

// A list of six coloured rows, 300 x 60 each, in a view 300 x 200 at (100, 100).
class ScrolledListTest : public RenderingTest {
 protected:
  void SetUp() override {
    RenderingTest::SetUp();
    list = engine::ListView::create();
    list->setContentSize({300, 200});
    list->setPosition(100, 100);
    for (size_t i = 0; i < colours.size(); ++i) {
      auto row = engine::Layout::create();
      row->setContentSize({300, 60});
      row->setBackGroundColorType(engine::Layout::BackGroundColorType::Solid);
      // Each row has its own colour, so a single pixel tells which row is showing.
      row->setBackGroundColor({colours[i].r, colours[i].g, colours[i].b});
      list->pushBackCustomItem(row);
    }
    button = engine::Button::create();
    button->setContentSize({100, 40});
    // The middle of a 300 x 60 row. As a child of the first row, the button moves with the list.
    button->setPosition(150, 30);
    button->addClickEventListener([this](const Node::Ptr&) { ++clicks; });
    list->getItem(0)->addChild(button);
    scene->addChild(list);
    driver = std::make_unique<engine::UiDriver>();
  }
  void TearDown() override {
    driver.reset();
    RenderingTest::TearDown();
  }
  // Drags on the list from its middle by `dy` (positive: upwards).
  void drag(double dy) {
    // The middle of the view: 100 + 300 / 2 and 100 + 200 / 2. The way is covered in two moves, so
    // the list sees the finger on its way before it reaches the end point.
    const Vec2 mid{250, 200};
    driver->pressAt(mid);
    driver->moveTo({mid.x, mid.y + dy / 2});
    driver->moveTo({mid.x, mid.y + dy});
    driver->release();
  }
  const std::vector<Rgba> colours{{200, 0, 0, 255},   {0, 200, 0, 255},   {0, 0, 200, 255},
                                  {200, 200, 0, 255}, {0, 200, 200, 255}, {200, 0, 200, 255}};
  std::shared_ptr<engine::ListView> list;
  std::shared_ptr<engine::Button> button;
  std::unique_ptr<engine::UiDriver> driver;
  int clicks = 0;
};

TEST_F(ScrolledListTest, AtRestTheFirstRowsShowAndTheRestIsClipped) {
  // The view reaches from y 100 to 300 and the rows hang from its top: the first covers 240 to
  // 300, the fourth 60 to 120. So 110 shows the fourth row, and 90 is the part of that row cut off
  // by the view.
  paint();
  EXPECT_TRUE(near(at({250, 290}), colours[0])) << "the first row at the top";
  EXPECT_TRUE(near(at({250, 110}), colours[3])) << "the fourth row cut at the bottom";
  EXPECT_TRUE(near(at({250, 90}), {0, 0, 0, 255})) << "nothing below the view";
}

TEST_F(ScrolledListTest, ADragShowsTheLastRowAndClipsTheFirst) {
  // Six rows of 60 make 360, and the view shows 200 of them, which leaves 160. The longer drag has
  // to stop there.
  drag(400);  // more than the 160 units there are to scroll
  EXPECT_EQ(list->getScrolled(), (Vec2{0, 160}));
  // Everything now lies 160 higher: the last row covers 100 to 160 and the third 280 to 340. The
  // sample at 320 is above the view's top edge at 300, so it must be black.
  paint();
  EXPECT_TRUE(near(at({250, 110}), colours[5])) << "the last row at the bottom";
  EXPECT_TRUE(near(at({250, 290}), colours[2])) << "the third row at the top";
  EXPECT_TRUE(near(at({250, 320}), {0, 0, 0, 255})) << "the first row is clipped away";
  drag(-1000);
  EXPECT_EQ(list->getScrolled(), (Vec2{0, 0})) << "back to the top, and no further";
}

TEST_F(ScrolledListTest, ATouchOutsideTheVisibleAreaReachesNothingInside) {
  driver->tap(button);
  EXPECT_EQ(clicks, 1) << "the button in the first row takes taps while it shows";
  list->jumpToBottom();
  // Taken after the jump, so this is where the button would be if the view did not clip it.
  const Vec2 hidden = engine::UiDriver::centreOf(*button);
  ASSERT_GT(hidden.y, 300) << "the button now lies above the view";
  driver->tapAt(hidden);
  // The count stays at the 1 from the first tap.
  EXPECT_EQ(clicks, 1);
}

TEST_F(ScrolledListTest, ADragThatBeginsOnAButtonScrollsAndDoesNotClick) {
  const Vec2 on = engine::UiDriver::centreOf(*button);
  driver->pressAt(on);
  // The press alone highlights the button. The move then turns the touch into a scroll, which
  // takes the highlight away and keeps the release from counting as a click.
  EXPECT_TRUE(button->isHighlighted());
  driver->moveTo({on.x, on.y + 60});
  EXPECT_FALSE(button->isHighlighted());
  driver->release();
  EXPECT_EQ(clicks, 0);
  // The list has moved by the full 60 units of the finger, with nothing lost to the distance that
  // tells a drag from a tap.
  EXPECT_EQ(list->getScrolled(), (Vec2{0, 60}));
}

TEST_F(RenderingTest, AButtonWithoutASizeTakesItsImageSize) {
  const std::string file = res.dir().string() + "/img/ok.png";
  std::filesystem::create_directories(res.dir() / "img");
  ASSERT_TRUE(test::writeSolidPng(file, 120, 48, {30, 160, 60, 255}));
  // The layout is JSON text under a ".csb" name. The two nodes use the same image, but only the
  // second states a size.
  res.write("ui/one.csb", R"({"layout": 1, "root": {"kind": "Layer", "children": [
      {"kind": "Button", "name": "ok", "normal": "img/ok.png", "title": "OK", "fontSize": 30,
       "position": [640, 360]},
      {"kind": "ImageView", "name": "sized", "image": "img/ok.png", "size": [300, 20],
       "position": [640, 100]}]}})");
  auto root = engine::LayoutLoader::createNode("ui/one.csb");
  ASSERT_TRUE(root);
  scene->addChild(root);
  auto ok = root->getChildAs<engine::Button>("ok");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->getContentSize(), (engine::Size{120, 48}));
  EXPECT_EQ(root->getChildByName("sized")->getContentSize(), (engine::Size{300, 20}))
      << "a size of its own wins";
  paint();
  const Rgba green{30, 160, 60, 255};
  // A button of 120 x 48 reaches 60 and 24 units from its middle. Offsets of 58 and 22 lie just
  // inside two opposite corners, away from the title, while 63 and 27 lie just outside.
  EXPECT_TRUE(near(at({640 - 58, 360 - 22}), green)) << "the image fills the button";
  EXPECT_TRUE(near(at({640 + 58, 360 + 22}), green));
  EXPECT_FALSE(near(at({640 - 63, 360}), green)) << "and no more";
  EXPECT_FALSE(near(at({640, 360 + 27}), green));
}

TEST_F(RenderingTest, AFileThatIsNotAnImageIsLoggedAndGivesNoSize) {
  res.write("img/broken.png", "not a picture");
  auto button = engine::Button::create("img/broken.png");
  // The failed image does not stop the button from being made; it only leaves the size at zero.
  EXPECT_EQ(button->getContentSize(), (engine::Size{0, 0}));
  EXPECT_TRUE(logged("TextureCache:addImage cannot decode")) << (logs.empty() ? "" : logs.back());
}

// The runs a text is drawn in, one case a row: which parts leave the first font, and the
// script each part is shaped as.
TEST(FontsTest, ATextIsCutIntoRunsInFontsThatHaveTheirLetters) {
  Fonts fonts;
  ASSERT_TRUE(fonts.ok()) << fonts.error();
  struct Part {
    std::string text, script;
    bool firstFont;
  };
  // A new run begins where the font or the script changes. A space stays with the run before it,
  // and so does the script of a mark such as "?" or "(", even where the first font draws it: "?"
  // after Thai is a run of its own, still shaped as Thai. Digits and brackets within the Hindi
  // text stay in its font, so that text is one run. A line break ends a run and belongs to none.
  const std::vector<std::pair<std::string, std::vector<Part>>> cases = {
      {"确定 OK", {{"确定 ", "Hani", true}, {"OK", "Latn", true}}},
      {"ตกลง", {{"ตกลง", "Thai", false}}},
      {"ลองอีกครั้ง ไหม?", {{"ลองอีกครั้ง ไหม", "Thai", false}, {"?", "Thai", true}}},
      {"确定 ตกลง", {{"确定 ", "Hani", true}, {"ตกลง", "Thai", false}}},
      {"ဗမာစာ (mm)", {{"ဗမာစာ ", "Mymr", false}, {"(", "Mymr", true}, {"mm)", "Latn", true}}},
      {"कुल ₹100 (रुपये)", {{"कुल ₹100 (रुपये)", "Deva", false}}},
      {"हिन्दी\nবেঙ্গল", {{"हिन्दी", "Deva", false}, {"বেঙ্গল", "Beng", false}}},
      {"Tiếng Việt", {{"Tiếng Việt", "Latn", true}}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    const auto runs = fonts.runs(text, 24);
    ASSERT_EQ(runs.size(), want.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(runs[i].text);
      EXPECT_EQ(runs[i].text, want[i].text);
      EXPECT_EQ(runs[i].script, want[i].script);
      EXPECT_EQ(runs[i].fontFile == fonts.path(), want[i].firstFont) << runs[i].fontFile;
      EXPECT_TRUE(runs[i].font);
    }
  }
  // Each script has a font of its own, and a text of one script stays in one.
  std::set<std::string> files;
  for (const char* text : {"ตกลง", "ဗမာစာ", "हिन्दी", "বেঙ্গল"})
    files.insert(fonts.runs(text, 24).at(0).fontFile);
  // A set drops duplicates, so four names mean that no two of these scripts share a font file.
  EXPECT_EQ(files.size(), 4u);
}

TEST(FontsTest, LkFontNamesTheFirstFontAndWhatItLacksStillFallsBack) {
  const std::string latin = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
  ASSERT_TRUE(std::filesystem::is_regular_file(latin)) << "the Debian package fonts-noto-core";
  setenv("LK_FONT", latin.c_str(), 1);
  Fonts fonts;
  // Cleared right after the constructor has read it and before the first assert, which could leave
  // the test with the variable still set for the tests that follow.
  unsetenv("LK_FONT");
  ASSERT_TRUE(fonts.ok()) << fonts.error();
  EXPECT_EQ(fonts.path(), latin);
  // The Latin font now comes first and lacks the Chinese letters, so here they are the part that
  // falls back.
  const auto runs = fonts.runs("OK 确定", 24);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "OK ");
  EXPECT_EQ(runs[0].fontFile, latin);
  EXPECT_EQ(runs[1].text, "确定");
  EXPECT_NE(runs[1].fontFile, latin);
  EXPECT_TRUE(TTF_GlyphIsProvided32(runs[1].font, U'确'));
}

// Shaping as the run's script joins a consonant, a virama and a consonant into one conjunct
// letter: the text is drawn clearly narrower than its two consonants side by side.
TEST(FontsTest, AConjunctIsShapedIntoOneLetter) {
  Fonts fonts;
  ASSERT_TRUE(fonts.ok()) << fonts.error();
  auto width = [&](const char* text) {
    // A wrap width of 0 draws the text on one line. The caller owns the surface and frees it;
    // SDL_FreeSurface accepts null, and a failed render counts as width 0.
    SDL_Surface* s = fonts.render(text, 24, 0, LineAlign::Left);
    const int w = s ? s->w : 0;
    SDL_FreeSurface(s);
    return w;
  };
  const std::vector<std::array<const char*, 3>> cases = {
      {"क्ष", "क", "ष"}, {"ক্ষ", "ক", "ষ"}, {"ঙ্গ", "ঙ", "গ"}};
  for (const auto& [whole, first, second] : cases) {
    SCOPED_TRACE(whole);
    const int apart = width(first) + width(second);
    // Without this, two failed renders would compare as 0 against 0 and pass.
    ASSERT_GT(apart, 0);
    // At most four fifths of the width, kept in whole numbers: against 30 pixels apart, the
    // conjunct may take 24.
    EXPECT_LE(width(whole) * 5, apart * 4) << width(whole) << " against " << apart;
  }
}

// A text in a fallback font wraps at its width: at spaces, and a word longer than the width
// between its letters.
TEST(FontsTest, AWrappedTextInAFallbackFontKeepsToItsWidth) {
  Fonts fonts;
  ASSERT_TRUE(fonts.ok()) << fonts.error();
  const std::vector<std::string> texts = {"ดึงข้อมูลการนำทางไม่สำเร็จ ลองอีกครั้งไหม?",
                                          "ဗမာစာဗမာစာဗမာစာဗမာစာဗမာစာဗမာစာ"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    SDL_Surface* line = fonts.render(text, 24, 0, LineAlign::Left);
    ASSERT_TRUE(line);
    // A little over half the single line, so one line cannot hold the text. A line of 300 gives a
    // wrap width of 160.
    const int wrap = line->w / 2 + 10;
    SDL_Surface* wrapped = fonts.render(text, 24, wrap, LineAlign::Center);
    ASSERT_TRUE(wrapped);
    EXPECT_LE(wrapped->w, wrap);
    EXPECT_GE(wrapped->h, 2 * line->h) << "two lines at least";
    // Under four line heights, so the text wraps into a few lines and does not break after every
    // letter.
    EXPECT_LT(wrapped->h, 4 * line->h);
    SDL_FreeSurface(line);
    SDL_FreeSurface(wrapped);
  }
}

// Fontconfig is asked about a script once in the whole process: the letters after the first
// are found in the font it named, and another Fonts (another renderer) asks nothing again.
TEST(FontsTest, FontconfigIsAskedOncePerScript) {
  const std::string thai = "ดึงข้อมูลการนำทางไม่สำเร็จ ลองอีกครั้งไหม? ยกเลิก ตกลง";
  // The counter belongs to the whole process and earlier tests may have raised it, so only
  // differences count. If Thai was already asked about, the difference is 0, hence "at most 1"
  // below.
  const int before = Fonts::fontconfigQueries();
  {
    // This Fonts is gone at the end of the block, so the second one can profit only from what is
    // remembered outside the object.
    Fonts fonts;
    ASSERT_TRUE(fonts.ok()) << fonts.error();
    SDL_FreeSurface(fonts.render(thai, 24, 0, LineAlign::Left));
  }
  const int once = Fonts::fontconfigQueries();
  EXPECT_LE(once - before, 1) << "one question for all the Thai letters";
  Fonts again;
  // New sizes and a wrap width call for new rendering, yet for no new question about the script.
  for (int size : {12, 24, 30}) SDL_FreeSurface(again.render(thai, size, 200, LineAlign::Left));
  EXPECT_EQ(Fonts::fontconfigQueries(), once);
}

TEST(FontsTest, AMissingFontIsNamedClearly) {
  setenv("LK_FONT", "/nonexistent/font.ttc", 1);
  // The variable is read during construction, so it can be cleared before the checks, and
  // findCjkFont() below then searches without it.
  OffscreenRenderer picture(64, 32);
  unsetenv("LK_FONT");
  EXPECT_TRUE(picture.ok()) << "pictures are still drawn, without their texts";
  // The message names both the variable and the path, so a wrong setting can be told from a font
  // that is not installed.
  EXPECT_NE(picture.error().find("LK_FONT names /nonexistent/font.ttc"), std::string::npos)
      << picture.error();
  std::string why;
  EXPECT_TRUE(findCjkFont(&why)) << "the Debian font of the package fonts-wqy-microhei: " << why;
}

// The window shows the picture in a rectangle of the window's own shape: what the list draws
// lands in that rectangle, at its scale, and nothing reaches the bars around it, not even a
// step larger than the screen or one inside a clip that reaches past the screen's edges.
TEST(PainterArea, TheListFillsItsRectangleAndNothingElse) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 800, 300, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_TRUE(surface);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_TRUE(renderer);
  auto pixel = [&](int x, int y) {
    const auto* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
  };
  auto fill = [](Rect box, engine::Color3B c) {
    DrawStep s;
    s.kind = DrawStep::Kind::Fill;
    s.box = box;
    s.color = c;
    return s;
  };
  auto clip = [](Rect box) {
    DrawStep s;
    s.kind = DrawStep::Kind::PushClip;
    s.box = box;
    return s;
  };
  DrawStep pop;
  pop.kind = DrawStep::Kind::PopClip;
  const Rect wide{{-400, -400}, {2080, 1520}};
  const DrawList list = {fill(wide, {200, 30, 30}),
                         clip(Rect{{-300, -300}, {1880, 1320}}),
                         fill(wide, {30, 30, 200}),
                         pop,
                         fill(Rect{{0, 0}, {128, 72}}, {30, 200, 30}),
                         fill(Rect{{1152, 648}, {128, 72}}, {230, 220, 30})};
  {
    Painter painter(renderer);
    // 1280 x 720 at 0.4 of its size, centred in the 800 x 300 target: 144 pixels of bar on
    // each side, 6 above and below.
    painter.paint(list, {1280, 720}, SDL_Rect{144, 6, 512, 288});
  }
  const Rgba black{0, 0, 0, 255}, blue{30, 30, 200, 255};
  struct Point {
    int x, y;
    Rgba expected;
    const char* what;
  };
  const Point points[] = {
      {70, 150, black, "the left bar"},
      {730, 150, black, "the right bar"},
      {400, 2, black, "above the rectangle"},
      {400, 297, black, "below the rectangle"},
      {143, 5, black, "just outside the rectangle's top-left corner"},
      {656, 294, black, "just outside its bottom-right corner"},
      {400, 150, blue, "the middle"},
      {170, 280, Rgba{30, 200, 30, 255}, "the bottom-left square"},
      {630, 20, Rgba{230, 220, 30, 255}, "the top-right square"},
      {214, 280, blue, "beside the bottom-left square"},
  };
  for (const auto& p : points)
    EXPECT_TRUE(near(pixel(p.x, p.y), p.expected, 4)) << p.what << " at " << p.x << "," << p.y;
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}

}  // namespace
}  // namespace lk::render
