// Where the fonts put the letters of a text that leaves the first font: a run in a fallback
// font sits on the line of the letters beside it, and a word longer than the width is cut
// only between its grapheme clusters. ICU, not the fonts' own tables, says what a cluster
// is, so the cuts are checked against the Unicode rules themselves.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "platform/engine/ui/Text.h"
#include "platform/render/Fonts.h"
#include "platform/render/OffscreenRenderer.h"
#include "support/LoopTest.h"
#include "support/Pictures.h"

namespace lk::render {
namespace {

// The inked columns of a drawn text, grouped where at least `gap` empty columns part them,
// left to right, each with its lowest inked row (alpha at least a half).
struct InkGroup {
  int left, right, bottom;
};
std::vector<InkGroup> inkGroups(SDL_Surface* s, int gap) {
  std::vector<InkGroup> out;
  SDL_LockSurface(s);
  int empty = gap;
  for (int x = 0; x < s->w; ++x) {
    int bottom = -1;
    for (int y = 0; y < s->h; ++y) {
      const auto* row =
          reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
      Uint8 r, g, b, a;
      SDL_GetRGBA(row[x], s->format, &r, &g, &b, &a);
      if (a >= 128) bottom = y;
    }
    if (bottom < 0) {
      ++empty;
      continue;
    }
    if (empty >= gap) out.push_back({x, x, bottom});
    out.back().right = x;
    out.back().bottom = std::max(out.back().bottom, bottom);
    empty = 0;
  }
  SDL_UnlockSurface(s);
  return out;
}

// Letters without descenders in the fallback font of each script the launcher ships beside
// Chinese and Latin: like the Latin "HxH" of the first font, they stand on the baseline.
struct Script {
  const char* name;
  const char* letters;
};
const std::vector<Script> kScripts = {
    {"Thai", "กนบม"}, {"Devanagari", "नमप"}, {"Myanmar", "ကမပ"}, {"Bengali", "বকনম"}};

// One line with a Latin run and a run in a fallback font: both stand on one baseline, though
// the fallback fonts have other ascents and descents than the first font (Myanmar's by far).
TEST(FontLayoutTest, AFallbackRunStandsOnTheBaselineOfTheLatinBesideIt) {
  Fonts fonts;
  ASSERT_TRUE(fonts.ok()) << fonts.error();
  const int pixels = 96;  // large, so that a small difference of the fonts' ascents shows
  for (const auto& script : kScripts) {
    SCOPED_TRACE(script.name);
    const std::string text = std::string("HxH      ") + script.letters;
    const auto runs = fonts.runs(text, pixels);
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_NE(runs[1].fontFile, fonts.path()) << "the letters leave the first font";
    SDL_Surface* s = fonts.render(text, pixels, 0, LineAlign::Left);
    ASSERT_TRUE(s);
    const auto groups = inkGroups(s, pixels / 2);
    SDL_FreeSurface(s);
    ASSERT_EQ(groups.size(), 2u) << "the Latin letters, then the others";
    EXPECT_NEAR(groups[1].bottom, groups[0].bottom, 1) << "rows from the top of the line";
  }
}

// A line with a fallback run keeps the first font's baseline where a line in the first font
// alone has it: two labels placed at one height show their Latin letters on one line.
class FontLayoutSceneTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    scene = engine::Scene::create();
    host().director.runWithScene(scene);
  }
  void TearDown() override {
    scene.reset();
    LoopTest::TearDown();
  }
  std::shared_ptr<engine::Text> label(const std::string& text, double x) {
    auto t = engine::Text::create(text, "", 40);
    t->setPosition(x, 360);
    scene->addChild(t);
    return t;
  }
  std::shared_ptr<engine::Scene> scene;
};

TEST_F(FontLayoutSceneTest, ALabelWithAFallbackRunKeepsTheBaselineOfALatinLabel) {
  OffscreenRenderer blank{1280, 720};
  ASSERT_TRUE(blank.ok()) << blank.error();
  blank.paintRunningScene();
  auto latin = label("HxH", 300);
  for (const auto& script : kScripts) {
    SCOPED_TRACE(script.name);
    auto mixed = label(std::string("HxH ") + script.letters, 800);
    OffscreenRenderer picture{1280, 720};
    ASSERT_TRUE(picture.error().empty()) << picture.error();
    picture.paintRunningScene();
    mixed->removeFromParent();
    const auto left = test::trimmed(test::inkBetween(picture, blank, 0, 200, 600, 320));
    const auto right = test::trimmed(test::inkBetween(picture, blank, 600, 200, 680, 320));
    ASSERT_GT(left.height, 20);
    ASSERT_GT(right.width, left.width) << "the second label is drawn, wider";
    EXPECT_NEAR(right.y + right.height, left.y + left.height, 1) << "the bottoms of the letters";
  }
}

// Code points of a UTF-8 text.
std::u32string codePoints(const std::string& utf8) {
  const auto u = icu::UnicodeString::fromUTF8(utf8);
  std::u32string out;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(u.char32At(i));
  return out;
}

// The code-point offsets at which ICU starts the text's (extended) grapheme clusters.
std::set<size_t> clusterStarts(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::set<size_t> out;
  if (!it) return out;
  const auto u = icu::UnicodeString::fromUTF8(utf8);
  it->setText(u);
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
    out.insert(static_cast<size_t>(u.countChar32(0, b)));
  return out;
}

bool isMark(char32_t cp) {
  const auto type = u_charType(static_cast<UChar32>(cp));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// A virama joins the consonant after it into a conjunct or a stacked letter. Only the visible
// killers (Myanmar's asat, Thai's phinthu) close their syllable, so a line may end after them.
bool joinsTheNextConsonant(char32_t cp) {
  return u_getCombiningClass(static_cast<UChar32>(cp)) == 9 && cp != 0x103A && cp != 0xE3A;
}

// Every cut a narrow width makes in the word: each line holds whole grapheme clusters, none
// starts with a combining mark, none ends with a virama that joins the next consonant, nor
// with a Thai vowel written before the consonant it follows in speech (U+0E40..U+0E44).
void expectCutsBetweenClustersOnly(Fonts& fonts, const std::string& word) {
  const auto starts = clusterStarts(word);
  const auto all = codePoints(word);
  // From a width no cluster fits, where every place the fonts allow a cut is taken, up.
  for (int width : {1, 20, 45, 80}) {
    SCOPED_TRACE("width " + std::to_string(width));
    const auto lines = fonts.wrappedLines(word, 24, width);
    ASSERT_FALSE(lines.empty()) << "the word has letters the first font lacks";
    if (width == 1) {
      EXPECT_GE(lines.size(), 3u) << "a word this long is cut";
    }
    std::string joined;
    size_t at = 0;
    for (const auto& line : lines) {
      SCOPED_TRACE("line " + line);
      joined += line;
      const auto cps = codePoints(line);
      ASSERT_FALSE(cps.empty());
      EXPECT_TRUE(starts.count(at)) << "a line starts inside a cluster, at " << at;
      EXPECT_FALSE(isMark(cps.front()))
          << "a line starts with the mark U+" << std::hex << static_cast<uint32_t>(cps.front());
      EXPECT_FALSE(joinsTheNextConsonant(cps.back()) && at + cps.size() < all.size())
          << "a line ends with the virama U+" << std::hex << static_cast<uint32_t>(cps.back());
      EXPECT_FALSE(
          u_hasBinaryProperty(static_cast<UChar32>(cps.back()), UCHAR_LOGICAL_ORDER_EXCEPTION))
          << "a line ends with the vowel written before its consonant U+" << std::hex
          << static_cast<uint32_t>(cps.back());
      at += cps.size();
    }
    EXPECT_EQ(joined, word) << "every character is on a line, once";
  }
}

// Long words without spaces, with conjuncts, stacked consonants, vowels written before their
// consonant, marks above and below and spacing vowel signs.
TEST(FontLayoutTest, ALongWordIsCutBetweenItsGraphemeClustersOnly) {
  Fonts fonts;
  ASSERT_TRUE(fonts.ok()) << fonts.error();
  const std::vector<std::string> words = {
      "ดึงข้อมูลการนำทางไม่สำเร็จกรุณาลองใหม่อีกครั้ง",
      "เปลี่ยนแปลงโทรศัพท์เคลื่อนที่ไม่ได้ทำงาน",
      "မင်္ဂလာပါသတ္တဝါနိုင်ငံတော်ကြိုဆိုပါတယ်",
      "ဆက်သွယ်မှုမအောင်မြင်ပါထပ်မံကြိုးစားပါ",
      "स्वास्थ्यप्रतिष्ठानक्षेत्रविज्ञानकर्त्तव्य",
      "पुनःप्रयासकरेंनेटवर्कत्रुटिहुई",
      "স্বাস্থ্যপ্রতিষ্ঠানক্ষেত্রবিজ্ঞানকর্তব্য",
      "আবারচেষ্টাকরুনবাংলাদেশকৌতূহলসংযোগব্যর্থ",
  };
  for (const auto& word : words) {
    SCOPED_TRACE(word);
    expectCutsBetweenClustersOnly(fonts, word);
  }
}

// Every mark of the four blocks, each after a letter of its block: a mark the fonts' own
// table misses would start a line at the narrowest width.
TEST(FontLayoutTest, NoMarkOfTheShippedScriptsStartsALine) {
  Fonts fonts;
  ASSERT_TRUE(fonts.ok()) << fonts.error();
  struct Block {
    const char* name;
    char32_t first, last, letter;
  };
  const std::vector<Block> blocks = {{"Thai", 0xE00, 0xE7F, U'ก'},
                                     {"Myanmar", 0x1000, 0x109F, U'က'},
                                     {"Devanagari", 0x900, 0x97F, U'क'},
                                     {"Bengali", 0x980, 0x9FF, U'ক'}};

  for (const auto& block : blocks) {
    SCOPED_TRACE(block.name);
    icu::UnicodeString word;
    int marks = 0;
    for (char32_t cp = block.first; cp <= block.last; ++cp) {
      const auto gcb =
          u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_GRAPHEME_CLUSTER_BREAK);
      if (!isMark(cp) && gcb != U_GCB_EXTEND && gcb != U_GCB_SPACING_MARK) continue;
      word.append(static_cast<UChar32>(block.letter)).append(static_cast<UChar32>(cp));
      ++marks;
    }
    ASSERT_GE(marks, 10);
    std::string utf8;
    word.toUTF8String(utf8);
    expectCutsBetweenClustersOnly(fonts, utf8);
  }
}

}  // namespace
}  // namespace lk::render
