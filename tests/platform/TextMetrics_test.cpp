// The fixed measure of a text against what the fonts draw: layouts are fitted by the measure
// and shown in the fonts, so the two must agree closely in every script the app ships.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/TextMetrics.h"
#include "platform/render/Fonts.h"
#include "runtime/Json.h"

namespace lk::render {
namespace {

// The width in pixels that the fonts draw a text in at a size, on one line.
int drawnWidth(Fonts& fonts, const std::string& text, int pixels) {
  SDL_Surface* s = fonts.render(text, pixels, 0, LineAlign::Left);
  if (!s) return 0;
  const int w = s->w;
  SDL_FreeSurface(s);
  return w;
}

// Texts the launcher shows, in each script its tables and its language chooser use: login
// titles and popup labels, where a text judged too wide is squeezed.
struct Case {
  const char* script;
  const char* text;
};
const std::vector<Case> kShippedTexts = {
    {"Thai", "รหัสผ่าน"},
    {"Thai", "ล็อกอินบัญชี"},
    {"Thai", "เล่นในฐานะแขก"},
    {"Thai", "ล็อกอิน Facebook"},
    {"Thai", "ภาษาไทย"},
    {"Thai", "จำรหัสผ่าน"},
    {"Devanagari", "हिन्दी"},
    {"Myanmar", "ဗမာစာ"},
    {"Bengali", "বেঙ্গল"},
    {"Vietnamese", "Tiếng Việt"},
    {"Vietnamese", "Đăng nhập tài khoản"},
    {"Vietnamese", "Hai mật khẩu không khớp"},
    {"Bulgarian", "български"},
    {"Spanish", "Las contraseñas no coinciden"},
    {"Portuguese", "Português"},
    {"Chinese", "账号登录"},
    {"Chinese", "繁體中文"},
    {"Latin", "Account login"},
    {"Latin", "bahasa Indonesia"},
};

// How far the measure may be from the drawn width, as a share of the drawn width.
constexpr double kMargin = 0.25;

TEST(TextMetricsTest, TheMeasureOfAShippedTextIsNearTheWidthTheFontsDraw) {
  Fonts fonts;
  ASSERT_TRUE(fonts.ok()) << fonts.error();
  for (const int pixels : {20, 28, 40}) {
    for (const auto& c : kShippedTexts) {
      SCOPED_TRACE(std::string(c.script) + " \"" + c.text + "\" at " + std::to_string(pixels));
      const double drawn = drawnWidth(fonts, c.text, pixels);
      ASSERT_GT(drawn, 0);
      EXPECT_NEAR(engine::measureTextWidth(c.text, pixels), drawn, kMargin * drawn);
    }
  }
}

// Every translation of the tables the app ships, and the names of the language chooser.
TEST(TextMetricsTest, EveryShippedTranslationIsMeasuredNearItsDrawnWidth) {
  namespace fs = std::filesystem;
  std::vector<std::string> texts;
  const fs::path assets = fs::path(LK_ASSETS_DIR) / "src";
  for (const char* dir : {"bootstrap/res/i18n", "launcherkit/res/i18n"}) {
    for (const auto& e : fs::directory_iterator(assets / dir)) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      auto doc = decodeJson(ss.str());
      ASSERT_TRUE(doc && doc->is_array()) << e.path();
      for (const auto& item : *doc) {
        std::string t = item.value("translate", "");
        // One line at a time: a line break starts a new line, it is not measured.
        std::stringstream lines(t);
        for (std::string line; std::getline(lines, line);)
          if (!line.empty()) texts.push_back(line);
      }
    }
  }
  ASSERT_GT(texts.size(), 200u);
  Fonts fonts;
  ASSERT_TRUE(fonts.ok()) << fonts.error();
  const int pixels = 28;
  for (const auto& t : texts) {
    SCOPED_TRACE("\"" + t + "\"");
    const double drawn = drawnWidth(fonts, t, pixels);
    ASSERT_GT(drawn, 0);
    EXPECT_NEAR(engine::measureTextWidth(t, pixels), drawn, kMargin * drawn);
  }
}

// Marks drawn on the letter before them take no room; what is left keeps the rule of its
// block, so the measure of a word does not depend on the machine's fonts.
TEST(TextMetricsTest, MarksAndJoinersTakeNoRoom) {
  struct Mark {
    const char* what;
    const char* base;
    const char* marked;
  };
  const std::vector<Mark> marks = {
      {"Thai tone mark and vowel above", "รหสผาน", "รหัสผ่าน"},
      {"Devanagari virama", "नद", "न्द"},
      {"Myanmar vowel sign above", "က", "ကိ"},
      {"a Latin combining acute", "e", "e\xcc\x81"},
      {"a zero-width joiner", "ab", "a\xe2\x80\x8d" "b"},
  };
  for (const auto& m : marks) {
    SCOPED_TRACE(m.what);
    EXPECT_DOUBLE_EQ(engine::measureTextWidth(m.marked, 30), engine::measureTextWidth(m.base, 30));
  }
}

}  // namespace
}  // namespace lk::render
