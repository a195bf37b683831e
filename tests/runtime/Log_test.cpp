// The log's form of outside text: escaped control bytes, a bounded prefix and the whole size.
#include "runtime/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lk {
namespace {

TEST(LoggableText, EscapesControlBytesAndBoundsTheLength) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string logged;
  };
  const std::string cjk = "导航";  // two characters of three bytes each
  const std::vector<Case> cases = {
      {R"({"login_ip":"h"})", 1024, R"({"login_ip":"h"})"},
      {"", 1024, ""},
      {"a\nb\rc\td", 1024, "a\\nb\\rc\\td"},
      {std::string("\x1b[2J\x7f\0z", 7), 1024, "\\x1b[2J\\x7f\\x00z"},
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef... (7 bytes)"},
      {"\n\n\n\n", 2, "\\n\\n... (4 bytes)"},
      // A cut inside a character moves back to its start.
      {cjk, 4, "导... (6 bytes)"},
      {cjk, 3, "导... (6 bytes)"},
      {cjk, 2, "... (6 bytes)"},
      // Bytes that are not UTF-8 are not control bytes; they pass as they are.
      {"\xff\xfe", 1024, "\xff\xfe"},
  };
  for (const auto& c : cases) EXPECT_EQ(loggableText(c.text, c.limit), c.logged) << c.text;
}

TEST(LoggableText, A50MiBTextGivesOneShortLine) {
  const std::string reply(50u << 20, '\n');
  std::string want;
  for (std::size_t i = 0; i < kLoggedTextLimit; ++i) want += "\\n";
  EXPECT_EQ(loggableText(reply), want + "... (52428800 bytes)");
}

}  // namespace
}  // namespace lk
