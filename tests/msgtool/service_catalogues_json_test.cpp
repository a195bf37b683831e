// The lobby and game-service catalogues through msgtool's JSON form: one representative message
// of each topic on the command line, and every message type in-process.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "catalog/CatalogueLoader.h"
#include "catalog/ObjMgr.h"
#include "msgtool/lib/MessageJson.h"
#include "msgtool/lib/MsgTool.h"
#include "support/Hex.h"

namespace lk::msgtool {
namespace {

// Sends the service messages through the JSON form and back and demands identical bytes. The
// table-driven test uses the command line: it encodes a case, decodes the hex, compares the
// members and encodes again. The last test loads the catalogues itself, lets Fill give the fields
// values, and compares the JSON route with the wire route. Holds compares a decoded message with a
// smaller expected one, because decoding adds defaults that the input left out.
struct Run {
  int code;
  std::string out;
  std::string err;
};

Run Tool(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  int code = RunMsgTool(args, in, out, err);
  return {code, out.str(), err.str()};
}

std::string Line(const std::string& s) { return s.substr(0, s.find('\n')); }

// Every member that `want` gives is in `got` with the same value; `got` may hold more (the
// defaults of fields left out, the "__type" of value records).
::testing::AssertionResult Holds(const Json& got, const Json& want, const std::string& path) {
  // The expected value decides which comparison applies, and the path grows with each level so
  // that a failure names the exact member.
  if (want.is_object()) {
    if (!got.is_object()) return ::testing::AssertionFailure() << path << ": not an object";
    for (const auto& [key, value] : want.items()) {
      if (!got.contains(key))
        return ::testing::AssertionFailure() << path << "." << key << ": missing";
      // The key was checked above, as looking up an absent member has no value to compare.
      auto r = Holds(got[key], value, path + "." + key);
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  if (want.is_array()) {
    // Arrays may not hold extra elements, unlike objects: a list that grew or shrank is a changed
    // message.
    if (!got.is_array() || got.size() != want.size())
      return ::testing::AssertionFailure() << path << ": " << got.dump() << " for " << want.dump();
    for (size_t i = 0; i < want.size(); ++i) {
      auto r = Holds(got[i], want[i], path + "[" + std::to_string(i) + "]");
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  // Numbers, text, booleans and null end the recursion and must be equal.
  if (got != want)
    return ::testing::AssertionFailure() << path << ": " << got.dump() << " for " << want.dump();
  return ::testing::AssertionSuccess();
}

// One message for the command line. The topic is used only in the trace of a failure.
struct Case {
  const char* topic;
  const char* type;
  const char* json;
  // Members that the decoded form holds beyond the input (JSON pointer, value).
  std::vector<std::pair<const char*, Json>> also;
};

// Several Int64 values are 9007199254740993, which is 2^53 + 1 and the first whole number a double
// cannot hold, so a detour through floating point would change them. In "__ref" the root counts as
// 1: in the guild case info is 2, the profit 3 and the first user 4.
const Case kCases[] = {
    {"entry and navigation",
     "PKG_Client_Lobby_Restore",
     R"({"token": "tk", "moves": [
          {"__type": "PKG_Client_Lobby_EnterGame", "gameId": 3},
          {"__type": "PKG_Client_Lobby_EnterGameCatchFishLevel", "levelId": 1},
          {"__type": "PKG_Client_Lobby_EnterGameCatchFishLevelRoomSit", "roomId": 2,
           "sitIndex": -1},
          {"__ref": 2}]})",
     {}},
    {"wallet",
     "PKG_Lobby_Client_RefundResultMoneyChanged",
     R"({"money": 10.25, "money_gift_safe": 0.5, "vip_level": -1, "refund_money": 100})",
     {{"/is_experience", 0}}},
    {"recharge",
     "PKG_Lobby_Client_GetRecharges",
     R"({"payChannels": [{"__type": "PKG_Lobby_Client_PayChannel", "id": 1, "name": "bank",
                          "exchange": 1.5}, {"__ref": 2}, null],
         "recharge_max_money": 5000, "googlemoneys": [], "max_fix_realname_money": 0.25})",
     {{"/vipChannels", Json::array()}}},
    {"refunds",
     "PKG_Lobby_Client_GetRefundList",
     R"({"accountId": 12345678, "refund_List": [{"__type": "PKG_Lobby_Client_RefundInfo",
         "refund_id": 9007199254740993, "state": 2, "create_time": -1, "ip": "127.0.0.1"}]})",
     {}},
    {"chat",
     "PKG_Lobby_Client_ResponseChatNotice",
     R"({"system": "s", "businessman_notices": [{"time": 1, "source_nickname": "\u5f20"},
                                                {"content": "x"}]})",
     {{"/businessman_notices/1/time", 0}}},
    {"chat groups",
     "PKG_Lobby_Client_ChatGroupMessage",
     R"({"group_id": 1152921504606846976, "source": {"account_id": 7, "money": 2.5},
         "time": 3, "content": "hi"})",
     {{"/source/authority", 0}}},
    {"activities",
     "PKG_Lobby_Client_ResponeGameTotalActivityInfo",
     R"({"activity_status_array": [{"__type": "PKG_Lobby_Client_AccountActivityStatus",
         "activity_id": 4, "fish_bet": 9007199254740993, "give_washcode": 0.75,
         "config": "{}", "slots_win_money": -9223372036854775808}]})",
     {}},
    {"sign-in and leaderboard",
     "PKG_Lobby_Client_GetTodayEarnMoneys",
     R"({"ranking": 1, "username": "u", "vip": 3, "todayEarnMoneys": [
          {"__type": "PKG_Lobby_Client_TodayEarnMoney", "ranking": 2, "money": 1.5}, null]})",
     {}},
    {"account",
     "PKG_Lobby_Client_UserInfo",
     R"({"self": {"__type": "PKG_ClassDef_selfAccount", "nickname": "n", "vip_level": -1},
         "vips": [{"__type": "PKG_ClassDef_Vip", "enough_wash": 0.5}]})",
     {}},
    {"customer service",
     "PKG_Lobby_Client_Message",
     R"({"Id": 42.0, "createtime": 9007199254740993, "content": "hello", "image_url": "",
         "auditor": "a", "status": 1, "type": 2})",
     {}},
    {"guild",
     "PKG_Lobby_Client_ReceivedPromotion",
     R"({"status": 1, "info": {"__type": "PKG_Lobby_Client_PromotionInfo",
                                "promotion_name": "g"},
         "promotion_detail": null,
         "promotion_profit": {"__type": "PKG_Lobby_Client_PromotionProfit"},
         "promotion_user": [{"__type": "PKG_Lobby_Client_PromotionUser", "id": 5,
                             "authority": 1}, {"__ref": 4}]})",
     {}},
    {"game-service records",
     "PKG_Other_Support_HitFish",
     R"({"groups": [{"SerialId": 1, "infos": [{"bulletValue": 9007199254740993,
         "fish": [{"fishId": 1, "fishMultiple": 4294967295}], "moneyType": 1}]}]})",
     {{"/groups/0/infos/0/levelId", 0}}},
    {"slots client",
     "PKG_Slots_Client_Enter_Success",
     R"({"accountId": 1, "enterMoney": 0.5, "betRatios": [{"betMoney": 1.0, "lvID": 2}],
         "players": [{"tableId": 1, "chairId": 2}, {"tableId": 1, "chairId": 2}],
         "enterSlotMoney": {"money": 9007199254740993}, "moneyType": 1})",
     {{"/enterSlotMoneyGift/money_gift", 0}}},
    {"lobby and slots servers",
     "PKG_Slots_Lobby_PlayingGameMoneyChanges",
     R"({"changes": [{"accountId": 1, "onceChange": -9007199254740993}, {"accountId": 2}]})",
     {}},
    {"calculation server entry",
     "PKG_Support_Other_EnterRet",
     R"({"accountId": 3, "saveMoney": {"account_id": 3, "cb_key": "k",
                                       "washInfo": {"wash_check": 9007199254740993}}})",
     {{"/isRobot", 4}, {"/code", 0}}},
    {"calculation server play",
     "PKG_Other_Support_ReqSlotCounters",
     R"({"counters": [{"__type": "PKG_Other_Support_ReqSlotCounter", "guid": 1, "gameId": 7,
                       "inMoney": 9007199254740993, "isFree": true}, {"__ref": 2}, null]})",
     {}},
};

TEST(ServiceCatalogueJson, OneMessageOfEachTopicRoundTripsThroughTheTool) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.topic) + ": " + c.type);
    auto enc = Tool({"encode", c.type, c.json});
    ASSERT_EQ(enc.code, 0) << enc.err;
    // Decode is given no type name; it finds the type from the id at the start of the bytes, which
    // the next check confirms.
    auto dec = Tool({"decode", Line(enc.out)});
    ASSERT_EQ(dec.code, 0) << dec.err;
    Json got = Json::parse(dec.out);
    EXPECT_EQ(got["__type"], c.type);
    EXPECT_TRUE(Holds(got, Json::parse(c.json), "$"));
    for (const auto& [pointer, value] : c.also)
      EXPECT_EQ(got.at(Json::json_pointer(pointer)), value) << pointer;
    // The decoded form encodes to the same bytes.
    auto again = Tool({"encode", c.type, dec.out});
    ASSERT_EQ(again.code, 0) << again.err;
    // The decoded form contains defaults and added type names, and these must not alter the
    // encoding.
    EXPECT_EQ(again.out, enc.out);
  }
}

TEST(ServiceCatalogueJson, AGapIdDoesNotDecode) {
  // The ids are stored low seven bits first: c5 gives 69 and 09 gives 9 * 128, together 1221. No
  // type may be registered under either id.
  for (const char* hex : {"c509" /* 1221 */, "f60f" /* 2038 */}) {
    auto dec = Tool({"decode", hex});
    EXPECT_EQ(dec.code, 1) << hex;
    // The message is searched for in both streams, so this test does not fix which one carries it.
    EXPECT_NE((dec.out + dec.err).find("read code 60"), std::string::npos) << dec.out << dec.err;
  }
}

// Every field of `m` at a value other than its default; Shared fields get an object of their
// declared type down to `depth` levels, then stay null.
void Fill(Message& m, int depth) {
  for (const FieldDef* f : m.type().fields()) {
    FieldRef ref = m[f->name];
    // Sets one value according to its kind. It serves single fields and list elements alike, which
    // is why it takes the reference as a parameter.
    auto one = [&](FieldRef v) {
      switch (v.kind()) {
        case FieldKind::kInt32:
        case FieldKind::kInt16:
          // Fits both widths, and being negative it also exercises the sign.
          v = -7;
          break;
        case FieldKind::kUInt32:
          // Above the largest Int32, so treating the field as signed would show.
          v = uint32_t{4000000000u};
          break;
        case FieldKind::kInt64:
          // This is -1152921504606846977, which needs more digits than a double can keep.
          v = -(int64_t{1} << 60) - 1;
          break;
        case FieldKind::kUInt64:
          v = UINT64_MAX;
          break;
        case FieldKind::kDouble:
          // A power of two, so it is exact in binary and survives the conversion to text and back.
          v = -0.125;
          break;
        case FieldKind::kString:
          // Starts with a three-byte character, and the field name makes swapped fields visible.
          v = "\xe5\xbc\xa0 " + f->name;
          break;
        case FieldKind::kBoolean:
          v = true;
          break;
        case FieldKind::kNullableInt32:
          v = 5;
          break;
        case FieldKind::kShared:
          // The depth falls by one with each shared object, which ends the recursion for types
          // that refer to themselves. At 0 the field stays null.
          if (depth > 0) {
            auto o = v.target()->Create();
            Fill(*o, depth - 1);
            v = o;
          }
          break;
        case FieldKind::kRecord:
          // A record is part of its owner, so it is filled in place and uses up no depth. Types
          // that contain themselves through records alone would therefore never finish.
          Fill(*v.rawMessage(), depth);
          break;
        case FieldKind::kList:
          break;
      }
    };
    // Lists are handled here and not in the switch, since the value to set is an element and not
    // the list.
    if (f->type.kind == FieldKind::kList) {
      one(ref.append());
      ref.append();  // a second element at its default (null for Shared)
    } else {
      one(ref);
    }
  }
}

TEST(ServiceCatalogueJson, EveryMessageTypeEncodesAndDecodesThroughJson) {
  auto reg = std::make_shared<TypeRegistry>();
  std::vector<std::string> all = LauncherCatalogueModules();
  // The launcher's own modules do not include this one, so it is added at the end and loads last.
  all.push_back(std::string(kSlotComModule));
  CatalogueLoader loader(reg, CatalogueFiles({std::string(LK_ASSETS_DIR) + "/src"}));
  auto load = loader.Load(all);
  ASSERT_TRUE(load.ok()) << load.error;
  ObjMgr om{reg};
  size_t checked = 0;
  for (const auto& c : load.catalogues) {
    // These three are left out of this test and of the count at the end.
    if (c->module() == "generic" || c->module() == "class_def" || c->module() == "client_login")
      continue;
    for (const MessageType& t : c->types()) {
      // Records are written inside a message and are not sent by themselves.
      if (t.isRecord()) continue;
      SCOPED_TRACE(t.typeName());
      auto m = t.Create();
      // Depth 2 fills the objects directly in the message and those inside them; shared fields
      // further down stay null.
      Fill(*m, 2);
      WireData d;
      om.WriteTo(d, m);
      // Taken once from the original and used for both routes: it is the input of MessageFromJson
      // and the expected result after ReadFrom.
      const Json json = MessageToJson(*m);
      auto back = MessageFromJson(json, t, *reg);
      ASSERT_TRUE(back.ok()) << back.error;
      WireData d2;
      om.WriteTo(d2, back.message);
      // The message rebuilt from JSON must give the bytes of the original. As hex, a difference is
      // readable in the failure.
      EXPECT_EQ(test::ToHex(d2.bytes()), test::ToHex(d.bytes()));
      auto r = om.ReadFrom(d);
      ASSERT_EQ(r.code, 0) << ReadCodeName(r.code);
      // The other route, from bytes to object to JSON, must give the same JSON.
      EXPECT_EQ(MessageToJson(*r.object), json);
      ++checked;
    }
  }
  // The sum is 297. It makes the test fail if a catalogue goes missing or is skipped, and it must
  // be changed when a message type is added or removed.
  EXPECT_EQ(checked, 242u + 10u + 33u + 12u);
}

}  // namespace
}  // namespace lk::msgtool
