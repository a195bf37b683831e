// The lobby and game-service catalogues as shipped in assets/: what each file defines, how
// their types travel, and how they load in the launcher's order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/CatalogueLoader.h"
#include "catalog/MessageDump.h"
#include "catalog/ObjMgr.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"
#include "support/Hex.h"

namespace lk {
namespace {

using test::FromHex;
using test::ToHex;

// LK_ASSETS_DIR has to be a string literal supplied by the build. The src folder below it is the
// search root under which CatalogueFiles finds the .cat files.
std::string AssetsSrc() { return std::string(LK_ASSETS_DIR) + "/src"; }

// slot_com is appended because the launcher's own list leaves it out. It goes last, so the seven
// launcher catalogues still load in their normal order before it.
std::vector<std::string> AllModules() {
  std::vector<std::string> all = LauncherCatalogueModules();
  all.push_back(std::string(kSlotComModule));
  return all;
}

// The launcher's seven catalogues and slot_com, loaded into a registry of the test's own.
class ServiceCataloguesTest : public ::testing::Test {
 protected:
  // Loads all eight catalogues into reg in one call. ASSERT_TRUE ends the setup on a failed load
  // and prints the loader's error, so a broken .cat file shows up here and not as a missing type
  // in some test body.
  void SetUp() override {
    CatalogueLoader loader(reg, CatalogueFiles({AssetsSrc()}));
    auto load = loader.Load(AllModules());
    ASSERT_TRUE(load.ok()) << load.error;
    // The key is the short name the catalogue reports, such as "client_lobby", not the dotted
    // module name passed to the loader. The map also shares ownership, so raw MessageType pointers
    // taken from these catalogues stay valid for the whole test.
    for (const auto& c : load.catalogues) byModule[c->module()] = c;
  }
  // Creates an object of a registered or record type by name. An unknown name throws, so a typo
  // ends the test with the name in the message instead of dereferencing null.
  MessagePtr make(const std::string& name) {
    auto t = reg->find(name);
    if (!t) throw std::runtime_error("no type " + name);
    return t->Create();
  }
  // Serialises m as a root object, its type id first, and returns the bytes as spaced hex for
  // comparison with literals. A value record cannot be passed here, because ObjMgr::WriteTo throws
  // for a type without an id.
  std::string write(const MessagePtr& m) {
    WireData d;
    om.WriteTo(d, m);
    return ToHex(d.bytes());
  }
  // Parses hex as one root object. The bytes sit in a named local so that the span given to
  // WireData stays valid until ReadFrom is done. Callers check code before they touch object.
  ReadResult read(const std::string& hex) {
    auto bytes = FromHex(hex);
    WireData d{std::span<const uint8_t>(bytes)};
    return om.ReadFrom(d);
  }
  // Hex of one unsigned varint, used to build type ids into expected or hand-made messages. Seven
  // bits go into each byte, lowest first, with the top bit set while more follow: 1217 is 9 * 128
  // + 65, so it gives "c1 09".
  static std::string varint(uint64_t v) {
    WireData d;
    d.Wvu64(v);
    return ToHex(d.bytes());
  }

  // Must be declared before om: members are initialised in declaration order, and om is
  // constructed from reg.
  std::shared_ptr<TypeRegistry> reg = std::make_shared<TypeRegistry>();
  ObjMgr om{reg};
  std::map<std::string, std::shared_ptr<const Catalogue>> byModule;
};

// Types minus messages gives the value records of a file: client_lobby 247 - 242 = 5, slot_com 17
// - 12 = 5, and BaseInfo consists of 17 records and nothing else. A change to one of these
// catalogues that adds or removes a type or field needs its row updated, along with the tag if
// that changes.
TEST_F(ServiceCataloguesTest, EachFileDefinesItsTypesFieldsAndTag) {
  struct Want {
    const char* module;
    const char* tag;
    size_t types, messages, fields;
    const char* first;  // first and last type in definition order
    const char* last;
  } want[] = {
      {"BaseInfo", "#*MD5<5074206af32b7d50c80f4892572bc43d>*#", 17, 0, 92, "PKG_BaseInfo_Fish",
       "PKG_BaseInfo_DataStatistics"},
      {"client_lobby", "#*MD5<181d75a0cf34eb6877d340673c08c1ea>*#", 247, 242, 612,
       "PKG_Lobby_Client_Move_Result", "PKG_Lobby_Client_MassUser"},
      {"Lobby_Slots", "#*MD5<f7456969d398a1585cb7d933afb79ce5>*#", 10, 10, 41,
       "PKG_Slots_Lobby_RegisterSlotsService", "PKG_Slots_Lobby_SlotsMarquee"},
      {"SupportOther", "#*MD5<90edfa45382c183c09c327651a2d4163>*#", 33, 33, 118,
       "PKG_Other_Support_LobbyConn", "PKG_Support_Other_UpdateDataStatistics"},
      {"slot_com", "#*MD5<15121b9a6750fe10be5df1038ea24901>*#", 17, 12, 45,
       "PKG_Client_Slots_LockLeave", "PKG_SlotsBase_SlotMoneyGift"},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.module);
    // Checked before the lookup below, since operator[] on a missing key would insert a null
    // pointer that is then dereferenced.
    ASSERT_TRUE(byModule.count(w.module));
    const Catalogue& c = *byModule[w.module];
    EXPECT_EQ(c.tag(), w.tag);
    // The tag's name is built from the short module name, for example CodeGen_client_lobby_md5.
    EXPECT_EQ(c.tagName(), std::string("CodeGen_") + w.module + "_md5");
    EXPECT_EQ(c.types().size(), w.types);
    EXPECT_EQ(c.messageCount(), w.messages);
    EXPECT_EQ(c.fieldCount(), w.fields);
    EXPECT_EQ(c.types().front().typeName(), w.first);
    EXPECT_EQ(c.types().back().typeName(), w.last);
  }
}

// Pins the order in which types appear in a file, not just the set of them. The lobby list is
// split into messages and records while keeping file order, so each half can be compared on its
// own.
TEST_F(ServiceCataloguesTest, RegistrationOrderOfTheLobbyAndSlotsCatalogues) {
  std::vector<std::string> lobbyMessages;
  std::vector<std::string> lobbyRecords;
  for (const MessageType& t : byModule["client_lobby"]->types())
    (t.isRecord() ? lobbyRecords : lobbyMessages).push_back(t.typeName());
  ASSERT_EQ(lobbyMessages.size(), 242u);
  EXPECT_EQ(lobbyMessages[0], "PKG_Lobby_Client_Move_Result");
  EXPECT_EQ(lobbyMessages[1], "PKG_Client_Lobby_Move");
  EXPECT_EQ(lobbyMessages.back(), "PKG_Lobby_Client_Events_PlayerStandup");
  // The value records close the file.
  const auto& types = byModule["client_lobby"]->types();
  // With 242 messages at indexes 0 to 241, the records must fill indexes 242 to 246. A record
  // placed among the messages, or a message after the first record, fails at its index.
  for (size_t i = 0; i < types.size(); ++i) EXPECT_EQ(types[i].isRecord(), i >= 242) << i;
  EXPECT_EQ(lobbyRecords, (std::vector<std::string>{
                              "PKG_Lobby_Client_GroupMemberInfo",
                              "PKG_Lobby_Client_BusinessManNotice", "PKG_Lobby_Client_ChatGroup",
                              "PKG_Lobby_Client_ChatPlayerInfo", "PKG_Lobby_Client_MassUser"}));

  // The ids in definition order are not sorted: slot_com starts with 30114 and ends with 30116.
  // The typeId() dereference relies on the isRecord() filter, because records have no id.
  std::vector<int> slotIds;
  for (const MessageType& t : byModule["slot_com"]->types())
    if (!t.isRecord()) slotIds.push_back(*t.typeId());
  EXPECT_EQ(slotIds, (std::vector<int>{30114, 30113, 30112, 30111, 30101, 30106, 30105, 30104,
                                       30103, 30102, 30115, 30116}));
}

// Walks each id range and expects either a type of the right catalogue and name prefix, or nothing
// for a listed gap. The ranges account for all messages of their files: for client_lobby, 141 - 11
// gaps plus 119 - 7 gaps is 130 + 112 = 242, the message count checked above.
TEST_F(ServiceCataloguesTest, EveryIdOfTheRangesResolvesToItsTypeOrIsAGap) {
  // Both ends are inclusive. first and last name the types at from and to, so neither end may
  // itself be a gap.
  struct Range {
    const char* module;
    int from, to;
    const char* prefix;
    std::set<int> gaps;
    const char* first;
    const char* last;
  } ranges[] = {
      {"client_lobby",
       1201,
       1341,
       "PKG_Lobby_Client_",
       {1221, 1252, 1253, 1264, 1279, 1284, 1286, 1287, 1288, 1289, 1321},
       "PKG_Lobby_Client_Move_Result",
       "PKG_Lobby_Client_AssistanceToYou"},
      {"client_lobby",
       2001,
       2119,
       "PKG_Client_Lobby_",
       {2011, 2012, 2013, 2014, 2038, 2039, 2040},
       "PKG_Client_Lobby_Move",
       "PKG_Client_Lobby_RequestActivityAssistanceExamine"},
      {"Lobby_Slots",
       4001,
       4003,
       "PKG_Lobby_Slots_",
       {},
       "PKG_Lobby_Slots_Enter",
       "PKG_Lobby_Slots_ReEnter"},
      {"Lobby_Slots",
       4501,
       4507,
       "PKG_Slots_Lobby_",
       {},
       "PKG_Slots_Lobby_RegisterSlotsService",
       "PKG_Slots_Lobby_SlotsMarquee"},
      {"SupportOther",
       20101,
       20116,
       "PKG_Other_Support_",
       {},
       "PKG_Other_Support_LobbyConn",
       "PKG_Other_Support_ReqActivityCount"},
      {"SupportOther",
       20301,
       20317,
       "PKG_Support_Other_",
       {},
       "PKG_Support_Other_FishConnRet",
       "PKG_Support_Other_UpdateDataStatistics"},
      {"slot_com",
       30101,
       30106,
       "PKG_Slots_Client_",
       {},
       "PKG_Slots_Client_OfflineCheck",
       "PKG_Slots_Client_CollectValue"},
      {"slot_com",
       30111,
       30116,
       "PKG_Client_Slots_",
       {},
       "PKG_Client_Slots_Enter",
       "PKG_Client_Slots_CionInfo"},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(std::to_string(r.from) + "-" + std::to_string(r.to));
    EXPECT_EQ(reg->lookupId(r.from)->typeName(), r.first);
    EXPECT_EQ(reg->lookupId(r.to)->typeName(), r.last);
    for (int id = r.from; id <= r.to; ++id) {
      const MessageType* t = reg->lookupId(static_cast<uint16_t>(id));
      if (r.gaps.count(id)) {
        // A gap must stay unassigned. If a catalogue starts to use such an id, this fails until
        // the id is taken out of gaps, and the test for unknown ids below needs the same change.
        EXPECT_EQ(t, nullptr) << id;
        continue;
      }
      ASSERT_NE(t, nullptr) << id;
      EXPECT_EQ(t->catalogue().module(), r.module) << id;
      // rfind with position 0 can match at the very start and nowhere else, so this is a
      // starts-with test.
      EXPECT_EQ(t->typeName().rfind(r.prefix, 0), 0u) << t->typeName();
      // The id table and the name table must lead to the same type object, not merely to two types
      // with equal names.
      EXPECT_EQ(reg->find(t->typeName()).get(), t);
    }
  }
  // Registering the lobby catalogue replaced nothing of the catalogues before it.
  EXPECT_EQ(reg->lookupId(101)->catalogue().module(), "generic");
  // These two, like the generic one above, come from catalogues that load before client_lobby. An
  // id clash would show here as a later module name.
  EXPECT_EQ(reg->lookupId(501)->catalogue().module(), "class_def");
  EXPECT_EQ(reg->lookupId(1001)->catalogue().module(), "client_login");
}

// The two positions give different codes: an unknown id at the very start is kReadRootTypeUnknown,
// while one met inside a body, where a new shared object begins, is kReadTypeUnknown. The list
// holds the 11 + 7 gaps of the two lobby ranges.
TEST_F(ServiceCataloguesTest, AGapIdFailsAsRootAndAsSharedReference) {
  const int gaps[] = {1221, 1252, 1253, 1264, 1279, 1284, 1286, 1287, 1288,
                      1289, 1321, 2011, 2012, 2013, 2014, 2038, 2039, 2040};
  for (int id : gaps) {
    SCOPED_TRACE(id);
    EXPECT_EQ(read(varint(id)).code, kReadRootTypeUnknown);
    // A seat event whose `player` claims to be a new object (index 2) of the gap type.
    EXPECT_EQ(read(varint(1217) + " 02 " + varint(id) + " 00 00").code, kReadTypeUnknown);
  }
  // The same bytes with a registered type for the player read.
  auto ok = read(varint(1217) + " 02 " + varint(1212) + " 00 00 00 00 00 00 00 00 00 00 00 00" +
                 " 00 00");
  // This is the control case: it keeps the same root and the same index 2 but names type 1212,
  // which is registered. It shows that the failures above come from the id and not from the layout
  // of the hand-written bytes. The zeros fill the player's body and what follows it.
  ASSERT_EQ(ok.code, 0) << ReadCodeName(ok.code);
  EXPECT_EQ((*ok.object)["player"].asMessage()->typeName(), "PKG_Lobby_Client_RoomPlayers");
}

// Without fields there is no body and no length or end marker, so the message is its varint id and
// nothing more. Each name is written, compared and read back, and the result must have the exact
// registered type.
TEST_F(ServiceCataloguesTest, TypesWithoutFieldsTravelAsTheirIdAlone) {
  const char* bare[] = {
      "PKG_Lobby_Client_Move_Result",  // a base, travelling by itself
      "PKG_Client_Lobby_Move",
      "PKG_Client_Lobby_ReturnUp",  // derived from a base that has no fields either
      "PKG_Client_Lobby_Login_out",
      "PKG_Client_Lobby_GetPlace",
      "PKG_Lobby_Client_OtherDeviceLogin",
      "PKG_Lobby_Client_ReturnLobby",
      "PKG_Client_Lobby_ClientGiftRecord",
      "PKG_Support_Other_RegisterToLobby",
      "PKG_Other_Support_ReqAllLottery",
      "PKG_Client_Slots_Enter",
      "PKG_Slots_Client_LockLeaveSuccess",
  };
  for (const char* name : bare) {
    SCOPED_TRACE(name);
    auto m = make(name);
    EXPECT_EQ(write(m), varint(*m->type().typeId()));
    auto r = read(write(m));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.object->proto(), reg->find(name));
  }
  // A literal keeps the check independent of varint(): 1201 is 9 * 128 + 49, and 49 with the
  // continuation bit is b1, followed by 09.
  EXPECT_EQ(write(make("PKG_Lobby_Client_Move_Result")), "b1 09");
}

// The moves list is declared with a base type, yet each element keeps its derived type on the
// wire. The test fixes the exact bytes and then reads them back.
TEST_F(ServiceCataloguesTest, RestoreCarriesDerivedMovesUnderTheirOwnIds) {
  auto restore = make("PKG_Client_Lobby_Restore");
  EXPECT_EQ(write(restore), "d7 0f 00 00");  // id 2007, empty token, no moves
  (*restore)["token"] = "tk";
  auto game = make("PKG_Client_Lobby_EnterGame");
  (*game)["gameId"] = 3;
  auto level = make("PKG_Client_Lobby_EnterGameCatchFishLevel");
  (*level)["levelId"] = 1;
  auto sit = make("PKG_Client_Lobby_EnterGameCatchFishLevelRoomSit");
  (*sit)["roomId"] = 2;
  (*sit)["sitIndex"] = -1;
  // game is appended twice on purpose, as the same object, to exercise the back-reference.
  for (const auto& m : {game, level, sit, game}) (*restore)["moves"].append(m);
  // The first shared object below the root takes index 2. So 02 d3 0f 06 is index 2, id 2003,
  // gameId 3 in zigzag form; 03 d4 0f 02 is index 3, id 2004, levelId 1; 04 d5 0f 04 01 is index
  // 4, id 2005, roomId 2 and sitIndex -1. The closing 02 points back to the first move, without id
  // or body.
  const std::string hex = write(restore);
  // Token of the base first, then the count, then each move as index, own type id and body;
  // the move met twice is a back-reference the second time.
  EXPECT_EQ(hex, "d7 0f 02 74 6b 04 02 d3 0f 06 03 d4 0f 02 04 d5 0f 04 01 02");
  auto r = read(hex);
  ASSERT_EQ(r.code, 0) << ReadCodeName(r.code);
  EXPECT_EQ(r.object->typeName(), "PKG_Client_Lobby_Restore");
  EXPECT_EQ((*r.object)["token"].asString(), "tk");
  auto moves = (*r.object)["moves"];
  ASSERT_EQ(moves.size(), 4u);
  const char* want[] = {"PKG_Client_Lobby_EnterGame", "PKG_Client_Lobby_EnterGameCatchFishLevel",
                        "PKG_Client_Lobby_EnterGameCatchFishLevelRoomSit",
                        "PKG_Client_Lobby_EnterGame"};
  for (size_t i = 0; i < 4; ++i) {
    // proto() is compared by identity, so an element read as the base type, or as another type
    // with the same fields, would fail.
    EXPECT_EQ(moves[i].asMessage()->proto(), reg->find(want[i])) << i;
    EXPECT_TRUE(moves[i].asMessage()->type().isA(reg->find("PKG_Client_Lobby_Move").get()));
  }
  // Entries 0 and 3 must be one object after reading, not two equal copies, otherwise a change
  // through one would no longer be seen through the other.
  EXPECT_EQ(moves[0].rawMessage(), moves[3].rawMessage());
  EXPECT_EQ((*moves[2].asMessage())["sitIndex"].asInt(), -1);
}

// The server's answers use the same scheme as the moves: five derived types in one list declared
// with their base. A null entry is added at the end to show that it keeps its place and does not
// shorten the list.
TEST_F(ServiceCataloguesTest, RestoreResultsKeepTheirOwnTypesInTheBaseTypedList) {
  const char* results[] = {"PKG_Lobby_Client_EnterGameCatchFish_Success",
                           "PKG_Lobby_Client_EnterGameZeto_Success",
                           "PKG_Lobby_Client_EnterGameCatchFishLevel_Success",
                           "PKG_Lobby_Client_EnterGameCatchFishLevelRoomSit_Success",
                           "PKG_Lobby_Client_EnterGameSlots_Success"};
  auto ok = make("PKG_Lobby_Client_Restore_Success");
  for (const char* name : results) (*ok)["moveResults"].append(make(name));
  (*ok)["moveResults"].append(nullptr);
  auto r = read(write(ok));
  ASSERT_EQ(r.code, 0) << ReadCodeName(r.code);
  auto got = (*r.object)["moveResults"];
  // Five results plus the null make 6. The size is asserted first because the loop and the null
  // check index straight into the list.
  ASSERT_EQ(got.size(), 6u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(got[i].asMessage()->typeName(), results[i]);
  EXPECT_TRUE(got[5].isNull());
}

// fields() is the flattened list, with inherited fields ahead of the type's own, and this is also
// the order on the wire. For the restore request the inherited token is therefore field 0 and its
// own moves field 1.
TEST_F(ServiceCataloguesTest, DerivedTypesCarryTheirBaseFieldsFirst) {
  struct Want {
    const char* type;
    size_t fields;
    const char* first;
    const char* last;
  } want[] = {
      {"PKG_Client_Lobby_Restore", 2, "token", "moves"},
      {"PKG_Lobby_Client_RefundResultMoneyChanged", 10, "money", "refund_money"},
      {"PKG_Lobby_Client_GetTodayEarnMoneys", 8, "ranking", "todayEarnMoneys"},
      {"PKG_Lobby_Client_Enter_Success", 33, "gameIds", "bind_account_money_gift"},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.type);
    const auto& fields = reg->find(w.type)->fields();
    ASSERT_EQ(fields.size(), w.fields);
    EXPECT_EQ(fields.front()->name, w.first);
    EXPECT_EQ(fields.back()->name, w.last);
  }
  auto refund = make("PKG_Lobby_Client_RefundResultMoneyChanged");
  (*refund)["refund_money"] = 2.5;
  // refund_money is the last of ten fields, so it reads back correctly only if the nine before it
  // were written and consumed at matching widths. 2.5 has an exact binary form, which makes the
  // plain equality valid.
  auto r = read(write(refund));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.object->proto(), refund->proto());
  EXPECT_EQ((*r.object)["refund_money"].asDouble(), 2.5);
}

// Value records have no type id, so the receiver can know their type only from the field that
// declares them. Hence they may not be registered and may not be sent as a root; they exist on the
// wire only inside another message.
TEST_F(ServiceCataloguesTest, ValueRecordsAreNeverRegisteredAndTravelInline) {
  std::set<const MessageType*> registered;
  // The counter is an int on purpose: a uint16_t would wrap from 65535 to 0 and the loop would not
  // end.
  for (int id = 1; id < 65536; ++id)
    if (const MessageType* t = reg->lookupId(static_cast<uint16_t>(id))) registered.insert(t);
  size_t records = 0;
  for (const auto& [module, c] : byModule)
    for (const MessageType& t : c->types()) {
      if (!t.isRecord()) continue;
      ++records;
      EXPECT_FALSE(t.typeId()) << t.typeName();
      EXPECT_FALSE(registered.count(&t)) << t.typeName();
      // Registering a record by hand must be refused as well, not just skipped by the loader.
      EXPECT_THROW(reg->Register(t.ptr()), ScriptError) << t.typeName();
      WireData d;
      // As a root object a record would need a leading type id, which it lacks, so writing throws.
      EXPECT_THROW(om.WriteTo(d, t.Create()), ScriptError) << t.typeName();
    }
  // The records come from client_lobby (5), BaseInfo (17) and slot_com (5); the remaining
  // catalogues add none.
  EXPECT_EQ(records, 5u + 17u + 5u);

  // A chat-group line embeds its sender record between `group_id` and `time`, with neither
  // index nor type id.
  auto line = make("PKG_Lobby_Client_ChatGroupMessage");
  (*line)["group_id"] = int64_t{1} << 60;
  // The embedded record exists as soon as the line is created; nothing has assigned source before
  // this point.
  auto source = (*line)["source"].asMessage();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->typeName(), "PKG_Lobby_Client_GroupMemberInfo");
  (*line)["time"] = 1;
  const std::string hex = write(line);
  // Zigzag doubles a positive value, so 1 << 60 travels as 1 << 61. Eight bytes of 80 carry the 56
  // zero bits below it, and the remaining 1 << 5 is the final 20.
  const std::string head = varint(1316) + " 80 80 80 80 80 80 80 80 20";
  ASSERT_EQ(hex.rfind(head, 0), 0u) << hex;
  auto r = read(hex);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ((*r.object)["group_id"].asInt(), int64_t{1} << 60);
  EXPECT_EQ((*r.object)["time"].asInt(), 1);
  EXPECT_NE((*r.object)["source"].rawMessage(), nullptr);
}

// isRobot is the one field with a declared default, so a new object must not start it at zero. The
// test covers creation, reset, writing and reading, where a value from the wire has to win over
// the default.
TEST_F(ServiceCataloguesTest, EnterRetStartsIsRobotAtFour) {
  auto t = reg->find("PKG_Support_Other_EnterRet");
  auto fresh = t->Create();
  EXPECT_EQ((*fresh)["isRobot"].asInt(), 4);
  EXPECT_EQ((*fresh)["accountId"].asInt(), 0);
  // saveMoney is an embedded record and is present, with its own zero values, in a fresh object.
  EXPECT_EQ((*(*fresh)["saveMoney"].asMessage())["cb_key"].asString(), "");
  (*fresh)["isRobot"] = 0;
  (*fresh)["code"] = 9;
  t->Create(*fresh);  // Create on an existing object resets it, the default included
  EXPECT_EQ((*fresh)["isRobot"].asInt(), 4);
  EXPECT_EQ((*fresh)["code"].asInt(), 0);
  // Built without setting isRobot, it is written with 4; a 0 written reads back as 0.
  const std::string hex = write(fresh);
  // isRobot is the last field written, so the last two hex digits are its byte: 4 * 2 = 8.
  EXPECT_EQ(hex.substr(hex.size() - 2), "08");  // zigzag of 4
  auto zero = t->Create();
  (*zero)["isRobot"] = 0;
  // The dangerous value is 0, since it equals the usual zero default. If the writer left zeros
  // out, the reader would come back with 4.
  auto r = read(write(zero));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ((*r.object)["isRobot"].asInt(), 0);
  // No other field of any of these catalogues has a default other than zero.
  for (const auto& [module, c] : byModule)
    for (const MessageType& type : c->types())
      for (const FieldDef& f : type.ownFields())
        if (!f.defaultText.empty()) {
          // Any field that has a default text must be this one. A new default in another catalogue
          // fails here with the full name of its field.
          EXPECT_EQ(type.typeName() + "." + f.name, "PKG_Support_Other_EnterRet.isRobot");
        }
}

// Payment and personal details: card, payer and wallet numbers, bank codes, cash accounts and
// coin addresses, real names, phone numbers, e-mail addresses, contact details, IP addresses
// and purchase receipts. Marked secret like the credentials, so no dump shows them.
const std::vector<std::pair<std::string, std::string>> kPersonalFields = {
    {"PKG_ClassDef_PayChannelAccount", "name"},
    {"PKG_ClassDef_PayChannelAccount", "card_number"},
    {"PKG_ClassDef_selfAccount", "phone"},
    {"PKG_ClassDef_selfAccount", "email"},
    {"PKG_Lobby_Client_vip_channel", "account"},
    {"PKG_Client_Lobby_ClientRechargeRequest", "ip_info"},
    {"PKG_Client_Lobby_ClientRechargeRequest", "pay_name"},
    {"PKG_Client_Lobby_ClientRechargeRequest", "pay_card_number"},
    {"PKG_Client_Lobby_ClientRechargeRequestPayerInfo", "payer_name"},
    {"PKG_Client_Lobby_ClientRechargeRequestPayerInfo", "payer_cardnumber"},
    {"PKG_Client_Lobby_GetAppleRechargeResult", "receipt"},
    {"PKG_Lobby_Client_PayChannelAccount", "name"},
    {"PKG_Lobby_Client_PayChannelAccount", "card_number"},
    {"PKG_Client_Lobby_ChangePayChannelAlipay", "name"},
    {"PKG_Client_Lobby_ChangePayChannelAlipay", "account"},
    {"PKG_Client_Lobby_ChangePayChannelBank", "name"},
    {"PKG_Client_Lobby_ChangePayChannelBank", "card_number"},
    {"PKG_Client_Lobby_ChangePayChannelBank", "ifsc"},
    {"PKG_Client_Lobby_BindVirtualCoinAddress", "virtual_coin_address"},
    {"PKG_Client_Lobby_BandingRealNameBankInfo", "payer_name"},
    {"PKG_Client_Lobby_BandingRealNameBankInfo", "payer_card_number"},
    {"PKG_Client_Lobby_BandingRealNamePhoneInfo", "payer_name"},
    {"PKG_Client_Lobby_BandingRealNamePhoneInfo", "phone"},
    {"PKG_Client_Lobby_ApplyFixRealname", "payer_name"},
    {"PKG_Client_Lobby_ApplyFixRealname", "payer_card_number"},
    {"PKG_Client_Lobby_ApplyFixRealname", "phone"},
    {"PKG_Lobby_Client_RefundInfo", "cash_name"},
    {"PKG_Lobby_Client_RefundInfo", "cash_account"},
    {"PKG_Lobby_Client_RefundInfo", "ip"},
    {"PKG_Client_Lobby_SendPhoneVerificationCode", "phone_number"},
    {"PKG_Lobby_Client_BindPhoneNumberResult", "phone_number"},
    {"PKG_Client_Lobby_SendEmailVerificationCode", "email"},
    {"PKG_Lobby_Client_BindEmailResult", "email"},
    {"PKG_Client_Lobby_CustomerEvaluate", "contact"},
    {"PKG_Client_Lobby_NewComplaint", "realname"},
    {"PKG_Client_Lobby_NewComplaint", "phone"},
    {"PKG_Client_Login_ClientType", "createIp"},
    {"PKG_Client_Login_AuthByPhone", "phone"},
    {"PKG_Client_Login_AuthByPhonePassword", "phone"},
    {"PKG_Client_Login_RequireVerifyCode", "phone"},
    {"PKG_Client_Login_ResetPassword", "phone"},
    {"PKG_Login_Client_Auth_Success_Lobby", "phone"},
    {"PKG_Login_Client_Auth_Success_Game", "phone"},
};

// Compares the complete set of secret fields in both directions: a mark that was lost and a mark
// that was added without an entry here both fail.
TEST_F(ServiceCataloguesTest, SecretsAreMarkedWhereTheyTravel) {
  std::set<std::string> want = {
      "PKG_Client_Lobby_Enter.token",
      "PKG_Client_Lobby_ClientGiftPassword.content",
      "PKG_Client_Lobby_ClientGiftMoney.content",
      "PKG_Lobby_Client_PaymentKeyResult.key",
      "PKG_Client_Lobby_ClientRechargeRequest.payment_key",
      "PKG_Client_Lobby_GetClientRechargeResult.token",
      "PKG_Client_Lobby_ChangePassword.oldPassword",
      "PKG_Client_Lobby_ChangePassword.newPassword",
      "PKG_Client_Lobby_ChangePassword.content",
      "PKG_Client_Lobby_SetAccountNameAndPassword.password",
      "PKG_Client_Lobby_ClientVerificationFacebook.token",
      "PKG_Client_Lobby_ClientVerificationGoogle.token",
      "PKG_Client_Lobby_ClientVerificationApple.token",
      "PKG_Client_Lobby_BindPhoneNumber.code",
      "PKG_Client_Lobby_BindEMailNumber.code",
  };
  // The personal fields join the credentials as "type.field" strings, the same form in which the
  // loop below collects the marks.
  for (const auto& [type, field] : kPersonalFields) want.insert(type + "." + field);
  std::set<std::string> got;
  // ownFields() leaves inherited fields out, so a secret counts once, at the type that declares
  // it. That is why the restore request's token is not in the list and is checked separately
  // below.
  for (const auto& [module, c] : byModule)
    for (const MessageType& type : c->types())
      for (const FieldDef& f : type.ownFields())
        if (f.secret) got.insert(type.typeName() + "." + f.name);
  EXPECT_EQ(got, want);
  // The restore request inherits the secret token of the lobby entry.
  EXPECT_TRUE(reg->find("PKG_Client_Lobby_Restore")->fields()[0]->secret);
}

// Each type's dump, the one a failed send logs included, shows none of its personal fields,
// neither at the top nor where the type sits inside another message.
TEST_F(ServiceCataloguesTest, DumpsOfEveryTypeHideItsPersonalFields) {
  // The value is made from the field's name, so it can be searched for without matching by chance.
  // For phone it is PRIVATE-phone-4711.
  for (const auto& [typeName, field] : kPersonalFields) {
    SCOPED_TRACE(typeName + "." + field);
    auto m = make(typeName);
    const std::string value = "PRIVATE-" + field + "-4711";
    (*m)[field] = value;
    // The two dumps print fields differently: "  name = value" in the first and "name" followed by
    // a tab in the second. Each pattern below matches one of the forms at the start of a line.
    for (const auto& lines : {MessageDumpLines(*m), NetDumpLines(*m)}) {
      for (const auto& line : lines) {
        EXPECT_EQ(line.find(value), std::string::npos) << line;
        // A secret field gets no line at all. Printing its name with a masked value would fail
        // here too.
        EXPECT_NE(line.rfind("  " + field + " =", 0), 0u) << line;
        EXPECT_NE(line.rfind(field + "\t", 0), 0u) << line;
      }
    }
  }
  // Nested: the bound payment account inside the lobby's own account record.
  auto self = make("PKG_ClassDef_selfAccount");
  auto account = make("PKG_ClassDef_PayChannelAccount");
  (*account)["card_number"] = "4111111111111111";
  (*account)["bank_name"] = "Bank A";
  (*self)["pay_channel_accounts"].append(account);
  std::string all;
  for (const auto& line : MessageDumpLines(*self)) all += line + "\n";
  EXPECT_EQ(all.find("4111111111111111"), std::string::npos) << all;
  // bank_name is not marked secret, so it must appear. This also proves that the dump did descend
  // into the nested account, without which the check above would pass for the wrong reason.
  EXPECT_NE(all.find("bank_name = \"Bank A\""), std::string::npos) << all;
}

// Checks integer widths with values at the point where a narrower path breaks. Assigning too large
// a value throws at once, before anything is written.
TEST_F(ServiceCataloguesTest, GameServiceRecordsKeepTheirDeclaredWidths) {
  // The game-server and database variants agree in names but not on the wire.
  auto wash = make("PKG_BaseInfo_AccountWashAmount");
  auto dbWash = make("PKG_BaseInfo_DB_AccountWashAmount");
  // 2^53 + 1 is the smallest positive integer a double cannot hold. Had the value passed through a
  // double anywhere, it would come back as 2^53 and fail the comparison below.
  const int64_t big = (int64_t{1} << 53) + 1;
  (*wash)["wash_check"] = big;
  EXPECT_THROW((*dbWash)["wash_check"] = big, ScriptError);
  auto all = make("PKG_BaseInfo_AccountMoneyAll");
  EXPECT_EQ((*all)["washInfo"].asMessage()->typeName(), "PKG_BaseInfo_AccountWashAmount");
  // Sets the value two records deep, in washInfo and moneyBase inside saveMoney, so the full 64
  // bits must survive inline nesting as well.
  auto enter = make("PKG_Support_Other_EnterRet");
  (*(*(*enter)["saveMoney"].asMessage())["washInfo"].asMessage())["wash_check"] = big;
  (*(*(*enter)["saveMoney"].asMessage())["moneyBase"].asMessage())["money"] = big;
  auto r = read(write(enter));
  ASSERT_EQ(r.code, 0);
  auto saved = (*r.object)["saveMoney"].asMessage();
  EXPECT_EQ((*(*saved)["washInfo"].asMessage())["wash_check"].asInt(), big);
  EXPECT_EQ((*(*saved)["moneyBase"].asMessage())["money"].asInt(), big);
  // The statistics amounts are unsigned 64-bit.
  auto stats = make("PKG_BaseInfo_DataStatistics");
  (*stats)["betOrMoney"] = UINT64_MAX;
  auto push = make("PKG_Support_Other_UpdateDataStatistics");
  (*push)["datas"].append(stats);
  auto p = read(write(push));
  ASSERT_EQ(p.code, 0);
  // UINT64_MAX does not fit a signed 64-bit integer, where the same bits mean -1, so it is read
  // with asUInt().
  EXPECT_EQ((*(*p.object)["datas"][0].asMessage())["betOrMoney"].asUInt(), UINT64_MAX);
}

// Loads the same files a second time into the same registry. Ids and names must move to the new
// type objects, while objects created earlier keep the type they were made with and can still be
// written.
TEST_F(ServiceCataloguesTest, LoadingAgainMapsEveryIdToTheNewerType) {
  auto oldEnter = make("PKG_Client_Lobby_Enter");
  (*oldEnter)["token"] = "t";
  const std::string before = write(oldEnter);
  // Raw pointers suffice here: byModule keeps the first set of catalogues alive and is not updated
  // by the second load. As both sets exist together, equal addresses really do mean the same type.
  std::map<uint16_t, const MessageType*> old;
  for (const auto& [module, c] : byModule)
    for (const MessageType& t : c->types())
      if (!t.isRecord()) old[*t.typeId()] = &t;

  CatalogueLoader loader(reg, CatalogueFiles({AssetsSrc()}));
  auto again = loader.Load(AllModules());
  ASSERT_TRUE(again.ok()) << again.error;
  size_t lobbyIds = 0;
  for (const auto& c : again.catalogues)
    for (const MessageType& t : c->types()) {
      if (t.isRecord()) continue;
      EXPECT_EQ(reg->lookupId(*t.typeId()), &t) << t.typeName();
      // Without this check, a second load that simply returned the first catalogues again would
      // pass the line above.
      EXPECT_NE(old[*t.typeId()], &t) << t.typeName();
      if (c->module() == "client_lobby") ++lobbyIds;
    }
  EXPECT_EQ(lobbyIds, 242u);
  // The object made before keeps its type and its bytes; one read now is of the new type.
  EXPECT_EQ(oldEnter->proto().get(), old[2002]);
  EXPECT_EQ(write(oldEnter), before);
  auto r = read(before);
  ASSERT_EQ(r.code, 0);
  // The bytes carry only the id 2002, so reading resolves it through the registry as it stands now
  // and yields the newer type.
  EXPECT_EQ(r.object->proto().get(), reg->lookupId(2002));
  EXPECT_NE(r.object->proto(), oldEnter->proto());
}

// Catalogue modules through the application's module cache, in the launcher's order.
class ServiceCatalogueModulesTest : public ::testing::Test {
 protected:
  // These tests use the process-wide registry and module cache instead of private ones. Starting
  // from an empty registry keeps types left by another test from answering the lookups, and the
  // file source must be installed before any module is requested.
  void SetUp() override {
    resetTypeRegistry();
    InstallCatalogueModules(CatalogueFiles({AssetsSrc()}));
  }
  // Puts the shared state back: modules out of the cache, default file source, empty registry.
  // Modules left in the cache would still count as loaded in the next test although their types
  // are gone from the registry.
  void TearDown() override {
    for (const auto& n : AllModules()) modules().drop(n);
    InstallCatalogueModules(CatalogueFiles());
    resetTypeRegistry();
    // root stays empty unless copyCatalogues() ran, and then there is no folder to delete.
    if (!root.empty()) std::filesystem::remove_all(root);
  }
  // A copy of the shipped catalogues in a folder of the test's own.
  std::filesystem::path copyCatalogues() {
    // The process id keeps test processes that run in parallel out of each other's folders.
    root = std::filesystem::path(testing::TempDir()) / ("svccat_" + std::to_string(::getpid()));
    // copy_file does not create missing folders, so the tree has to exist first.
    std::filesystem::create_directories(root / "launcherkit/src/base");
    for (const auto& n : AllModules()) {
      const std::string rel = CatalogueFiles::relativePath(n);
      std::filesystem::copy_file(AssetsSrc() + "/" + rel, root / rel,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    // The returned folder holds the .cat files themselves. CatalogueFiles needs root instead,
    // because it appends the relative path of each module.
    return root / "launcherkit/src/base";
  }
  std::filesystem::path root;
};

// Checks the exact launcher order, that loading it leaves slot_com out, and that references
// between catalogues point at the registered type objects.
TEST_F(ServiceCatalogueModulesTest, TheLauncherOrderLoadsAllSevenAndSlotComOnlyWhenAsked) {
  EXPECT_EQ(LauncherCatalogueModules(),
            (std::vector<std::string>{
                "launcherkit.src.base.BaseInfo", "launcherkit.src.base.generic",
                "launcherkit.src.base.class_def", "launcherkit.src.base.client_login",
                "launcherkit.src.base.client_lobby", "launcherkit.src.base.Lobby_Slots",
                "launcherkit.src.base.SupportOther"}));
  LoadCatalogueModules(LauncherCatalogueModules());
  for (const auto& n : LauncherCatalogueModules()) EXPECT_TRUE(modules().isLoaded(n)) << n;
  EXPECT_FALSE(modules().isLoaded(std::string(kSlotComModule)));
  // An id from slot_com stays unknown until that module is required further down.
  EXPECT_EQ(typeRegistry()->lookupId(30111), nullptr);
  // The lobby entry answer refers to the class records loaded before it.
  const MessageType* enter = typeRegistry()->lookupId(1202);
  ASSERT_NE(enter, nullptr);
  // Compares addresses: the field of type 1202 must point at the very object registered as 501 by
  // class_def, not at a copy.
  EXPECT_EQ(enter->fields()[1]->type.target, typeRegistry()->lookupId(501));
  EXPECT_EQ(typeRegistry()->lookupId(20302)->fields()[2]->type.target,
            typeRegistry()->find("PKG_BaseInfo_AccountMoneyAll").get());

  modules().require(std::string(kSlotComModule));
  EXPECT_EQ(typeRegistry()->lookupId(30111)->typeName(), "PKG_Client_Slots_Enter");
}

// A reload that fails on one file must report the module, file and line, and leave the registry as
// it was. Both kinds of damage are applied to a private copy, so the shipped assets are not
// touched.
TEST_F(ServiceCatalogueModulesTest, ADamagedCatalogueNamesFileAndLineAndKeepsTheTypes) {
  LoadCatalogueModules(LauncherCatalogueModules());
  const TypePtr before = typeRegistry()->find("PKG_Lobby_Client_Enter_Success");
  auto dir = copyCatalogues();
  std::ifstream in(dir / "client_lobby.cat");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  in.close();
  size_t tokenLine = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "  token String secret") tokenLine = i;
  // 0 stands for "not found". If several lines match, the last one is used, and either kind of
  // damage works at any of them.
  ASSERT_NE(tokenLine, 0u);

  struct Damage {
    const char* name;
    std::function<void(std::vector<std::string>&)> apply;
    std::string where;  // "client_lobby.cat:<line>"
  } damages[] = {
      {"unknown field type", [&](auto& l) { l[tokenLine] = "  token Strin secret"; },
       "client_lobby.cat:" + std::to_string(tokenLine + 1) + ":"},
      {"cut short by a failed download", [&](auto& l) { l.resize(tokenLine + 1); },
       "client_lobby.cat:" + std::to_string(tokenLine + 1) + ": no count line"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // Each case starts from the intact lines, so the damages do not add up.
    std::vector<std::string> damaged = lines;
    d.apply(damaged);
    {
      // The enclosing block closes the stream, which flushes the file before the reload reads it.
      std::ofstream out(dir / "client_lobby.cat", std::ios::trunc);
      for (const auto& l : damaged) out << l << "\n";
    }
    // A reload after an update, from the downloaded files.
    InstallCatalogueModules(CatalogueFiles({root.string(), AssetsSrc()}));
    // The intact assets copy is second in the search list, yet the reload must fail: a damaged
    // file that is found first is an error and is not passed over for the next folder.
    try {
      ReloadCatalogueModules(LauncherCatalogueModules());
      ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("launcherkit.src.base.client_lobby"), std::string::npos) << what;
      EXPECT_NE(what.find(d.where), std::string::npos) << what;
    }
    // Same object as before the failed reload, by name here and by id below. A registry updated
    // halfway would mix new types with old ones that refer to each other.
    EXPECT_EQ(typeRegistry()->find("PKG_Lobby_Client_Enter_Success"), before);
    EXPECT_EQ(typeRegistry()->lookupId(1202), before.get());
    EXPECT_EQ(typeRegistry()->lookupId(2002)->typeName(), "PKG_Client_Lobby_Enter");
    // None of the seven may still count as loaded, including those that come before the damaged
    // file, so the next attempt has to load the whole list again.
    for (const auto& n : LauncherCatalogueModules()) EXPECT_FALSE(modules().isLoaded(n)) << n;
  }
  // The fallback to the copy inside the app loads.
  InstallCatalogueModules(CatalogueFiles({AssetsSrc()}));
  ReloadCatalogueModules(LauncherCatalogueModules());
  // A different object under the same name proves that the fallback really loaded again and did
  // not just leave the old types in place.
  EXPECT_NE(typeRegistry()->find("PKG_Lobby_Client_Enter_Success"), before);
}

// With two folders in the search list, the first one that has the file wins. The copies are
// identical to the assets, so the test tells them apart by the path each catalogue was read from.
TEST_F(ServiceCatalogueModulesTest, AReloadTakesTheDownloadedCopyAndOldObjectsKeepTheirTypes) {
  LoadCatalogueModules(LauncherCatalogueModules());
  auto old = typeRegistry()->find("PKG_Support_Other_EnterRet")->Create();
  copyCatalogues();
  InstallCatalogueModules(CatalogueFiles({root.string(), AssetsSrc()}));
  ReloadCatalogueModules(LauncherCatalogueModules());
  // Takes both ends of the two lobby ranges and one id each from Lobby_Slots and SupportOther, so
  // three reloaded files are covered.
  for (uint16_t id : {1201, 1341, 2001, 2119, 4001, 20302}) {
    const MessageType* t = typeRegistry()->lookupId(id);
    ASSERT_NE(t, nullptr) << id;
    EXPECT_EQ(t->catalogue().file().rfind(root.string(), 0), 0u) << t->catalogue().file();
  }
  const MessageType* fresh = typeRegistry()->lookupId(20302);
  // The object made before the reload keeps its former type, including the default of isRobot,
  // while the name still agrees with the new one.
  EXPECT_NE(old->proto().get(), fresh);
  EXPECT_EQ(old->proto()->typeName(), fresh->typeName());
  EXPECT_EQ((*old)["isRobot"].asInt(), 4);
  // The embedded record of the fresh type is the reloaded BaseInfo one.
  EXPECT_EQ(fresh->fields()[2]->type.target,
            typeRegistry()->find("PKG_BaseInfo_AccountMoneyAll").get());
  // The embedded record must come from the downloaded BaseInfo as well. A target left on the
  // earlier BaseInfo would have a path under the assets folder.
  EXPECT_EQ(fresh->fields()[2]->type.target->catalogue().file().rfind(root.string(), 0), 0u);
}

}  // namespace
}  // namespace lk
