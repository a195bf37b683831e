// Decoding outside JSON: the nesting bound, and every decoder of outside text honouring it.
#include "platform/JsonDecode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/assets/Manifest.h"
#include "platform/engine/LayoutLoader.h"
#include "platform/host/HostApp.h"
#include "platform/host/HostDescription.h"

namespace lk {
namespace {

// `depth` arrays inside each other around `inner`.
std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonDecode, NestingIsMeasuredOutsideStrings) {
  struct Case {
    std::string text;
    bool within;
  };
  const std::vector<Case> cases = {
      {nested(kMaxJsonDepth), true},
      {nested(kMaxJsonDepth + 1), false},
      {"{\"a\":" + nested(kMaxJsonDepth - 1) + "}", true},
      {"{\"a\":" + nested(kMaxJsonDepth) + "}", false},
      // Brackets in strings, escaped quotes and backslashes included, do not count.
      {"\"" + std::string(100000, '[') + "\"", true},
      {"[\"\\\"" + std::string(100000, '{') + "\"]", true},
      {"[\"\\\\\"," + nested(kMaxJsonDepth) + "]", false},
      // Siblings are not nesting.
      {"[" + std::string(10000, ' ') + "[],[],[],[]]", true},
      {"]]]]" + nested(kMaxJsonDepth), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonNestingWithin(c.text), c.within) << c.text.substr(0, 60);
    EXPECT_EQ(parseJsonText(c.text).has_value(), c.within && c.text[0] != ']')
        << c.text.substr(0, 60);
  }
}

TEST(JsonDecode, TooDeepTextIsRefusedWithItsReason) {
  std::string why;
  EXPECT_FALSE(parseJsonText(nested(150000), &why));
  EXPECT_EQ(why, jsonTooDeepReason());
  EXPECT_FALSE(parseJsonText("{\"a\":", &why));
  EXPECT_NE(why.find("parse error"), std::string::npos) << why;
  auto ok = parseJsonText(nested(kMaxJsonDepth, "1"), &why);
  ASSERT_TRUE(ok);
  // The deepest value accepted can be written again, which recurses once per level.
  EXPECT_EQ(ok->dump(), nested(kMaxJsonDepth, "1"));
}

// Every decoder of outside text in the platform takes a deep document for a damaged one and
// says why.
TEST(JsonDecode, EveryPlatformDecoderRefusesDeepDocuments) {
  const std::string deep = "{\"version\":\"1.0.0\",\"x\":" + nested(100000) + "}";
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> refusal;  // empty when accepted
  };
  const std::vector<Case> cases = {
      {"manifest",
       [](const std::string& t) {
         std::string error;
         return assets::Manifest::parse(t, &error) ? std::string() : error;
       }},
      {"layout",
       [](const std::string& t) {
         std::string error;
         return engine::LayoutLoader::parse(t, &error) ? std::string() : error;
       }},
      {"host description",
       [](const std::string& t) {
         bridge::HostApp app;
         return bridge::loadHostDescriptionText(app, t).value_or(std::string());
       }},
  };
  for (const auto& c : cases)
    EXPECT_NE(c.refusal(deep).find(jsonTooDeepReason()), std::string::npos) << c.what;
  EXPECT_TRUE(assets::Manifest::parse("{\"version\":\"1.0.0\",\"x\":" + nested(100) + "}"));
}

}  // namespace
}  // namespace lk
