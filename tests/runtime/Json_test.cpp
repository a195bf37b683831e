// JSON helpers: the decode that never throws, the strict one, the encoders.
#include "runtime/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
