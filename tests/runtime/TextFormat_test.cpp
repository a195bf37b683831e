// Placeholders of translated texts: only "%d" is filled, and only when the count matches.
#include "runtime/TextFormat.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/Translate.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

TEST(TextFormat, FillsOnlyDecimalPlaceholders) {
  struct Case {
    const char* text;
    std::vector<int64_t> numbers;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"%d至%d位", {4, 12}, "4至12位"},
      {"%d to %d characters", {8, 16}, "8 to 16 characters"},
      {"no placeholder", {}, "no placeholder"},
      {"%d", {-3}, "-3"},
      {"%s %n %x %%d 100%", {7}, "%s %n %x %7 100%"},  // nothing else is interpreted
      {"%d and %d", {1}, std::nullopt},                // too few numbers
      {"only %d", {1, 2}, std::nullopt},               // too many
      {"", {}, ""},
      {"%", {}, "%"},
      {"%D %d", {5}, "%D 5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatText(c.text, c.numbers), c.expected) << c.text;
  }
}

class TRFormatTest : public test::LoopTest {
 protected:
  void TearDown() override {
    setTranslator({});
    LoopTest::TearDown();
  }
};

TEST_F(TRFormatTest, AMismatchedTranslationFallsBackToTheSource) {
  std::string translation;
  setTranslator([&](std::string_view) { return translation; });
  translation = "from %d to %d";
  EXPECT_EQ(TRFormat("%d至%d位", {4, 12}), "from 4 to 12");
  EXPECT_FALSE(logged("does not fit"));

  translation = "from %d to %d or %d";  // a damaged table
  EXPECT_EQ(TRFormat("%d至%d位", {4, 12}), "4至12位");
  EXPECT_TRUE(logged("translation does not fit its placeholders:%d至%d位"));

  translation = "%s%s%s%n";  // a hostile table gets no chance to read anything
  EXPECT_EQ(TRFormat("%d至%d位", {8, 16}), "8至16位");
}

}  // namespace
}  // namespace lk
