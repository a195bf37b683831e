// JSON helpers: the decode that never throws, the strict one, the encoders.
#include "runtime/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/JsonDecode.h"
#include "runtime/Dump.h"
#include "runtime/Log.h"
#include "runtime/Traceback.h"

namespace lk {
namespace {

TEST(Json, DecodeGivesNothingForTextThatIsNotJson) {
  struct Case {
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {R"({"login_ip":"1.2.3.4","port":21000})", true},
      {"[1,2,3]", true},
      {"  \"text\" ", true},
      {"0", true},
      {"null", true},
      {"", false},
      {"{", false},
      {"{\"a\":}", false},
      {"account_or_password_error", false},
      {"{\"a\":1} trailing", false},
      {"\xff\xfe", false},
      {std::string(100000, '['), false},
  };
  for (const auto& c : cases) {
    auto j = decodeJson(c.text);
    EXPECT_EQ(j.has_value(), c.ok) << c.text.substr(0, 40);
  }
  auto j = decodeJson(R"({"login_ip":"1.2.3.4","port":21000,"desc":null})");
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["login_ip"], "1.2.3.4");
  EXPECT_EQ((*j)["port"], 21000);
  EXPECT_TRUE((*j)["desc"].is_null());
}

TEST(Json, StrictDecodeRaisesWithWhatIsWrong) {
  EXPECT_EQ(decodeJsonStrict("[true]"), Json::array({true}));
  try {
    decodeJsonStrict("{\"version\": }");
    FAIL() << "no error raised";
  } catch (const ScriptError& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find("json decode failed"), std::string::npos) << msg;
    EXPECT_NE(msg.find("column 13"), std::string::npos) << msg;
  }
  EXPECT_THROW(decodeJsonStrict(""), ScriptError);
}

// Outside text nested deeper than any format needs is refused before a value is built, so
// nothing that writes or logs it later can run out of stack.
TEST(Json, DeeplyNestedTextIsRefusedByBothDecodes) {
  const std::string deep =
      "{\"login_ip\":\"h\",\"desc\":" + std::string(150000, '[') + std::string(150000, ']') + "}";
  EXPECT_FALSE(decodeJson(deep));
  try {
    decodeJsonStrict(deep);
    FAIL() << "no error raised";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find(jsonTooDeepReason()), std::string::npos) << e.what();
  }
  const std::string deepest = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(decodeJson(deepest));
}

// A value built in code can nest without bound; its dump stops at the decode bound.
TEST(Json, DumpOfAVeryDeepValueStops) {
  Json deep = Json::array();
  for (int i = 0; i < 20000; ++i) deep = Json::array({std::move(deep), i});
  std::vector<std::string> lines;
  setLogSink([&](std::string_view line) { lines.emplace_back(line); });
  dump(deep, "deep");
  setLogSink({});
  EXPECT_EQ(lines.size(), 3 * kMaxJsonDepth + 1);  // open, member, close per level, and the cut
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "- \"deep\" = {");
  int cut = 0;
  for (const auto& l : lines) cut += l.find(" = {...}") != std::string::npos;
  EXPECT_EQ(cut, 1);
}

TEST(Json, EncodersNeverThrow) {
  Json j = {{"d", "x"}, {"n", 1}, {"list", {true, nullptr}}};
  EXPECT_EQ(encodeJson(j), R"({"d":"x","list":[true,null],"n":1})");
  EXPECT_EQ(decodeJson(encodeJsonPretty(j)), j);
  // Bytes that are not UTF-8 are replaced instead of raising mid-report.
  Json bad = std::string(
      "a\xff"
      "b");
  EXPECT_EQ(encodeJson(bad),
            "\"a\xef\xbf\xbd"
            "b\"");
}

}  // namespace
}  // namespace lk
