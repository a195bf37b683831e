// msgtool: encode, decode and list, driven in-process as the command line would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "msgtool/lib/MessageJson.h"
#include "msgtool/lib/MsgTool.h"

namespace lk::msgtool {
namespace {

// Drives RunMsgTool in-process and checks its exit code, standard output and standard error, which
// this struct carries from one call. Most tests encode JSON to a line of hex, decode that hex back
// to JSON, and compare values or encode again and compare bytes. The refusal tests fix the meaning
// of the exit codes: 1 when a package cannot be read or shown, 2 when the arguments or the JSON
// are not accepted. The last fixture replaces the launcher's catalogues with a small one of its
// own in a temporary directory.
struct Run {
  int code;
  std::string out;
  std::string err;
};

// The arguments start with the command, without a program name. The input text stands for standard
// input, which encode reads when its JSON argument is "-".
Run Tool(std::vector<std::string> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int code = RunMsgTool(args, in, out, err);
  return {code, out.str(), err.str()};
}

// The first line without its newline, or the whole text if there is no newline. It turns the
// encoder's output into an argument for decode.
std::string Line(const std::string& s) { return s.substr(0, s.find('\n')); }

TEST(MsgTool, EncodesJsonToTheHexOfThePackageBody) {
  auto r = Tool({"encode", "PKG_Client_Login_GetServerVersionInfo",
                 R"({"packageName":"com.a","type":2,"account":"bob","password":"pw"})"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Text is written as its length and then its bytes, so "bob" becomes 03 626f62. The account
  // follows the package name and the type, in the order of the definition.
  EXPECT_EQ(r.out, "d80805636f6d2e610403626f62027077\n");
  // Standard input, with "__type" given; fields left out keep their defaults.
  r = Tool({"encode", "PKG_Generic_Error", "-"},
           R"({"__type":"PKG_Generic_Error","number":"-9223372036854775808"})");
  ASSERT_EQ(r.code, 0) << r.err;
  // The lowest Int64 takes the longest form, the ten bytes ffffffffffffffffff01, and the closing
  // 00 is the omitted message as empty text. The number is given as a string, which keeps all its
  // digits whatever produced the JSON.
  EXPECT_EQ(r.out, "67ffffffffffffffffff0100\n");
}

TEST(MsgTool, DecodesToJsonAndBackToTheSameBytes) {
  // A login answer with an account record, one VIP row listed twice, and a null Shared.
  const std::string json = R"({
  "__type": "PKG_Login_Client_Auth_Success_Lobby",
  "lobbyToken": "t",
  "accountId": 12345678,
  "self": {"__type": "PKG_ClassDef_selfAccount", "nickname": "\u5f20\u4e09",
           "money": 10.25, "pay_channel_id": 3, "vip_level": -1,
           "pay_channel_accounts": [{"__type": "PKG_ClassDef_PayChannelAccount", "id": 9}]},
  "vips": [{"__type": "PKG_ClassDef_Vip", "id": 1, "enough_wash": 0.5}, {"__ref": 4}],
  "gift_cfg": []
})";
  // Shared objects are numbered in the order they are given: the root is 1, self 2, its pay
  // channel account 3 and the VIP row 4. That is why the second list element refers to 4.
  auto enc = Tool({"encode", "PKG_Login_Client_Auth_Success_Lobby", json});
  ASSERT_EQ(enc.code, 0) << enc.err;
  auto dec = Tool({"decode", Line(enc.out)});
  ASSERT_EQ(dec.code, 0) << dec.err;
  Json back = Json::parse(dec.out);
  EXPECT_EQ(back["__type"], "PKG_Login_Client_Auth_Success_Lobby");
  EXPECT_EQ(back["self"]["nickname"], "\xe5\xbc\xa0\xe4\xb8\x89");
  EXPECT_EQ(back["self"]["pay_channel_id"], 3);
  EXPECT_EQ(back["self"]["money"], 10.25);
  EXPECT_EQ(back["self"]["pay_channel_accounts"][0]["id"], 9);
  // The repeated row stays a reference to one object and is not expanded into a second copy.
  EXPECT_EQ(back["vips"][1], Json({{"__ref", 4}}));
  // This list was left out of the input; decoding still gives it, as an empty array.
  EXPECT_TRUE(back["botton_configs"].is_array());
  auto again = Tool({"encode", "PKG_Login_Client_Auth_Success_Lobby", dec.out});
  ASSERT_EQ(again.code, 0) << again.err;
  // The decoded JSON spells out the defaults too, and they must encode to the same bytes as fields
  // left out.
  EXPECT_EQ(again.out, enc.out);
}

// JSON carries UTF-8 text only: a String whose bytes are not UTF-8 is reported with where it
// is, never replaced, so decoding never changes the data without saying so.
TEST(MsgTool, DecodeRefusesTextThatIsNotUtf8AndSaysWhere) {
  // One String value to plant in an encoded message, with the position and byte that decode must
  // report.
  struct Case {
    std::string bytes;   // the packageName's bytes on the wire
    const char* report;  // empty: decodes, and encodes back to the same bytes
  } cases[] = {
      {"\xff\x41", "$.packageName: byte 0 (0xff)"},
      {"\x41\xc0\x80", "$.packageName: byte 1 (0xc0)"},         // overlong NUL
      {"\xed\xa0\x80", "$.packageName: byte 0 (0xed)"},         // a surrogate
      {"\xf4\x90\x80\x80", "$.packageName: byte 0 (0xf4)"},     // past U+10FFFF
      {"\x41\x42\xe5\xbc", "$.packageName: byte 2 (0xe5)"},     // cut short
      {"\xe5\xbc\xa0", ""},                                     // one CJK character
      {"\xf0\x9f\x98\x80", ""},                                 // U+1F600
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    // Encode a placeholder of the same length, then put the bytes in its place.
    const std::string placeholder(c.bytes.size(), 'x');
    // The bad bytes cannot go through encode, because its input is JSON. A placeholder of equal
    // length gives a valid message whose length prefix is already right.
    auto enc = Tool({"encode", "PKG_Client_Login_GetServerVersionInfo",
                     R"({"packageName":")" + placeholder + R"("})"});
    ASSERT_EQ(enc.code, 0) << enc.err;
    std::string hex = Line(enc.out);
    std::string placeholderHex, bytesHex;
    for (size_t i = 0; i < placeholder.size(); ++i) placeholderHex += "78";  // 'x'
    static const char* digits = "0123456789abcdef";
    for (unsigned char ch : c.bytes) {
      // High half first, so 0xe5 gives "e5". The loop variable is unsigned because a negative char
      // would index outside the digits.
      bytesHex += digits[ch >> 4];
      bytesHex += digits[ch & 15];
    }
    const auto at = hex.find(placeholderHex);
    ASSERT_NE(at, std::string::npos) << hex;
    // Both strings have the same length, so nothing else in the message moves.
    hex.replace(at, placeholderHex.size(), bytesHex);
    auto dec = Tool({"decode", hex});
    // A non-empty report marks a case that must fail.
    if (*c.report) {
      EXPECT_EQ(dec.code, 1);
      // Nothing may be printed before the whole message is known to be showable, so a failed
      // decode leaves no partial JSON.
      EXPECT_EQ(dec.out, "");
      EXPECT_EQ(dec.err, std::string("msgtool: ") + c.report +
                             " of the text is not UTF-8; JSON cannot show the message unchanged\n");
    } else {
      ASSERT_EQ(dec.code, 0) << dec.err;
      auto again = Tool({"encode", "PKG_Client_Login_GetServerVersionInfo", dec.out});
      // For valid text the round trip must return the spliced bytes, not those of the placeholder.
      EXPECT_EQ(Line(again.out), hex);
    }
  }
}

TEST(MsgTool, DecodeOfAPackageThatDoesNotReadExitsOneWithTheCode) {
  struct Case {
    // Package bytes as typed on the command line; a space between bytes is allowed, as in "f807
    // 02".
    const char* hex;
    const char* out;
  } cases[] = {
      {"0000", "read code 56: the root type id is 0\n"},
      {"eb07", "read code 60: no type is registered for the root type id\n"},
      {"f807 02", "read code 3: bad boolean\n"},
      {"", "read code 1: end of data\n"},
  };
  for (const Case& c : cases) {
    auto r = Tool({"decode", c.hex});
    EXPECT_EQ(r.code, 1) << c.hex;
    // The read result is the tool's answer about the package, so it goes to standard output
    // although the exit code is 1.
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(MsgTool, InputThatDoesNotFitIsRefusedWithItsPath) {
  struct Case {
    std::vector<std::string> args;
    // A fragment of the message. The paths start at $ for the root object.
    const char* err;
  } cases[] = {
      {{"encode", "PKG_Nope", "{}"}, "unknown type PKG_Nope"},
      {{"encode", "PKG_Generic_Error", "{"}, "not valid JSON"},
      {{"encode", "PKG_Generic_Error", R"({"number":"12x"})"}, "$.number: '12x' is not"},
      {{"encode", "PKG_Generic_Error", R"({"numbr":1})"},
       "$: PKG_Generic_Error has no field 'numbr'"},
      {{"encode", "PKG_Generic_Error", R"({"__type":"PKG_Generic_Fail"})"}, "\"__type\" must be"},
      {{"encode", "PKG_Generic_Error", R"({"message":5})"}, "$.message: a String is"},
      {{"encode", "PKG_Login_Client_Auth_Success_Game", R"({"gamePort":40000})"},
       "$.gamePort: field 'gamePort' (Int16) cannot hold 40000"},
      {{"encode", "PKG_Login_Client_Auth_Success_Lobby", R"({"vips":[{"__ref":2}]})"},
       "$.vips[0]: \"__ref\" must name an object already given (1 to 1)"},
      {{"encode", "PKG_Login_Client_Auth_Success_Lobby", R"({"self":{"id":1}})"},
       "$.self: a shared object needs its \"__type\""},
      {{"encode", "PKG_Login_Client_Auth_Success_Lobby", R"({"accountId":null})"},
       "$.accountId: field 'accountId' (Int32) cannot hold null"},
      {{"decode", "zz"}, "not hexadecimal"},
      {{"frob"}, "usage:"},
      {{"decode"}, "usage:"},
      {{"list", "nowhere"}, "no loaded catalogue nowhere"},
  };
  for (const Case& c : cases) {
    auto r = Tool(c.args);
    // For the "__ref" case the root is object 1 and the row being read has no number yet, so 2 is
    // refused and the allowed range is 1 to 1.
    EXPECT_EQ(r.code, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

TEST(MsgTool, ListGivesEveryTypeInDefinitionOrder) {
  auto text = Tool({"list", "client_login"});
  ASSERT_EQ(text.code, 0) << text.err;
  // rfind limited to position 0 tests that the output starts with this text, so the first type
  // listed must be this one.
  EXPECT_EQ(text.out.rfind("client_login PKG_Client_Login_ClientPackagetType 1101\n"
                           "  facebook String\n",
                           0),
            0u);
  // A type with a base names it after a colon, and the fields printed below are its own.
  EXPECT_NE(text.out.find("client_login PKG_Client_Login_Auth 1104 : PKG_Client_Login_ClientType\n"
                          "  pkgGenMd5 String\n"),
            std::string::npos);
  // A catalogue can be named by its short name, as above, or by its full module path.
  auto json = Tool({"list", "--json", "launcherkit.src.base.class_def"});
  ASSERT_EQ(json.code, 0) << json.err;
  Json all = Json::parse(json.out);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[2]["name"], "PKG_ClassDef_selfAccount");
  EXPECT_EQ(all[2]["typeId"], 501);
  EXPECT_TRUE(all[2]["base"].is_null());
  // The indexes are positions in the definition, so inserting a field before one of them shifts
  // these checks.
  EXPECT_EQ(all[2]["fields"][12], Json::parse(R"({"name":"pay_channel_id","type":
            "Nullable<Int32>","default":null})"));
  EXPECT_EQ(all[2]["fields"][26]["type"], "List<Shared<PKG_ClassDef_PayChannelAccount>>");
  EXPECT_EQ(all[2]["fields"][26]["default"], Json::array());
  // Every catalogue present, in the launcher's load order, slot_com last.
  auto every = Json::parse(Tool({"list", "--json"}).out);
  std::vector<std::string> order;
  // Runs of types from one module collapse to one entry. A module that came up again later would
  // be added twice and break the comparison.
  for (const auto& t : every)
    if (order.empty() || order.back() != t["module"]) order.push_back(t["module"]);
  std::vector<std::string> expected;
  for (const char* m : {"BaseInfo", "generic", "class_def", "client_login", "client_lobby",
                        "Lobby_Slots", "SupportOther", "slot_com"})
    if (std::find(order.begin(), order.end(), m) != order.end()) expected.push_back(m);
  EXPECT_EQ(order, expected);
  // Without this, an empty listing would match an empty expectation.
  EXPECT_NE(std::find(order.begin(), order.end(), "client_login"), order.end());
}

class MsgToolResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    root = std::filesystem::path(testing::TempDir()) / ("msgtool_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "src/launcherkit/src/base");
    // The path below the root mirrors the layout in which the tool looks for catalogues. The
    // stream is a temporary, so the file is flushed and closed at the end of the statement. The
    // count line must agree with the definitions: eight fields in T_All and one in T_Rec make
    // nine.
    std::ofstream(root / "src/launcherkit/src/base/generic.cat") << R"(catalogue generic "t"
message T_All 7
  n Int32 = 4
  u UInt64
  d Double
  maybe Nullable<Int32>
  rec T_Rec
  recs List<T_Rec>
  self Shared<T_All>
  ok Boolean
record T_Rec
  pin String secret
count types=2 messages=1 fields=9
)";
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

TEST_F(MsgToolResources, RecordsDefaultsSpecialDoublesAndCycles) {
  const std::string res = root.string();
  auto enc = Tool({"--resources", res, "encode", "T_All",
                   R"({"u":"18446744073709551615","d":"-Infinity","rec":{"pin":"1"},
                       "recs":[{"__type":"T_Rec"},{}],"self":{"__ref":1},"ok":true})"});
  ASSERT_EQ(enc.code, 0) << enc.err;
  // After the type id 07 come n as 08, the ten bytes of u, the eight of minus infinity, 00 for the
  // null, 01 31 for the pin "1", 02 00 00 for two records with empty pins, 01 for the reference to
  // the root and 01 for true.
  EXPECT_EQ(enc.out, "0708ffffffffffffffffff01000000000000f0ff0001310200000101\n");
  auto dec = Tool({"--resources", res, "decode", Line(enc.out)});
  ASSERT_EQ(dec.code, 0) << dec.err;
  Json j = Json::parse(dec.out);
  EXPECT_EQ(j["n"], 4);
  EXPECT_EQ(j["u"], 18446744073709551615ull);
  // JSON has no infinite numbers, so they travel as text in both directions.
  EXPECT_EQ(j["d"], "-Infinity");
  EXPECT_TRUE(j["maybe"].is_null());
  // The input left out the record's type because the field fixes it; the decoded form adds it.
  EXPECT_EQ(j["rec"], Json::parse(R"({"__type":"T_Rec","pin":"1"})"));
  // The message refers to itself. Decoding must print the reference, since following it would
  // never end.
  EXPECT_EQ(j["self"], Json({{"__ref", 1}}));
  auto list = Tool({"--resources", res, "list"});
  EXPECT_EQ(list.out,
            "generic T_All 7\n  n Int32 = 4\n  u UInt64\n  d Double\n  maybe Nullable<Int32>\n"
            "  rec T_Rec\n  recs List<T_Rec>\n  self Shared<T_All>\n  ok Boolean\n"
            "generic T_Rec record\n  pin String secret\n");
  // A directory without catalogues is an input error and does not give an empty list.
  auto none = Tool({"--resources", (root / "nothing").string(), "list"});
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("no catalogue files"), std::string::npos);
}

}  // namespace
}  // namespace lk::msgtool
