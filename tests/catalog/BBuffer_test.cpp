// The older buffer-based form: its buffer, its seven types, and its registry of its own.
#include "catalog/BBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "catalog/CatalogueLoader.h"
#include "catalog/PKG_GetVersion.h"
#include "runtime/ModuleCache.h"
#include "support/Hex.h"

namespace lk {
namespace {

using test::FromHex;
using test::ToHex;

// Covers the plain byte layout first, then three ways a read can fail: no bytes left, a length
// that is too large, and an unknown tag. Failure is a lasting state of the buffer, so a caller may
// read a whole message and check failed() once at the end.
TEST(BBuffer, ValuesReadBackAndAShortBufferFailsForGood) {
  BBuffer bb;
  bb.WriteInt32(-2);
  bb.WriteInt64(int64_t{1} << 40);
  bb.WriteObject(std::nullopt);
  bb.WriteObject(std::string("ab"));
  // Integers are little-endian: -2 takes four bytes, and 1 << 40 sets only the sixth of its eight.
  // A missing object is the single byte 00, while a text is 01, a four-byte length and its bytes,
  // so "ab" takes seven and the total is 20.
  EXPECT_EQ(ToHex(bb.bytes()), "fe ff ff ff 00 00 00 00 00 01 00 00 00 01 02 00 00 00 61 62");
  EXPECT_EQ(bb.ReadInt32(), -2);
  EXPECT_EQ(bb.ReadInt64(), int64_t{1} << 40);
  EXPECT_EQ(bb.ReadObject(), std::nullopt);
  EXPECT_EQ(bb.ReadObject(), "ab");
  EXPECT_FALSE(bb.failed());
  EXPECT_EQ(bb.ReadInt32(), 0);
  EXPECT_TRUE(bb.failed());

  // The length reads as 0x7fffffff, about two thousand million, with only five bytes behind it.
  // Those five would be enough for the ReadInt32 below and would not give 0, so the 0 there shows
  // that the failure blocks it.
  const uint8_t lying[] = {1, 0xff, 0xff, 0xff, 0x7f, 'x', 0, 0, 0, 0};  // length beyond the end
  BBuffer damaged{std::span<const uint8_t>(lying)};
  EXPECT_EQ(damaged.ReadObject(), std::nullopt);
  EXPECT_TRUE(damaged.failed());
  EXPECT_EQ(damaged.ReadInt32(), 0);  // nothing is read once it has failed
  // A tag other than 0 or 1 is damage, not null. ReadObject returns nullopt for both, so only
  // failed() tells them apart.
  const uint8_t badTag[] = {7};
  BBuffer tagged{std::span<const uint8_t>(badTag)};
  EXPECT_EQ(tagged.ReadObject(), std::nullopt);
  EXPECT_TRUE(tagged.failed());
}

// Each read at the end of the bytes: a value that takes exactly the bytes left reads, one
// that needs one byte more fails and takes nothing.
TEST(BBuffer, AValueOfExactlyTheBytesLeftReadsAndOneByteMoreFails) {
  // The cases come mostly in pairs, one that fits and one that lacks a byte. The int64 sample has
  // 01 as its lowest byte and 80 as its highest, which gives the minimum plus 1 and so checks both
  // ends of the value.
  struct Case {
    const char* name;
    const char* hex;
    // For a failing case the expected value is the fallback, 0 or nullopt, so the result alone
    // does not prove a failure; the failed() check does.
    std::function<bool(BBuffer&)> read;  // true when the value read is the one expected
    bool ok;
  } cases[] = {
      {"text of the bytes left", "01 02 00 00 00 61 62",
       [](BBuffer& b) { return b.ReadObject() == "ab"; }, true},
      {"text one byte longer", "01 03 00 00 00 61 62",
       [](BBuffer& b) { return b.ReadObject() == std::nullopt; }, false},
      {"empty text", "01 00 00 00 00", [](BBuffer& b) { return b.ReadObject() == ""; }, true},
      {"text length cut short", "01 00 00 00",
       [](BBuffer& b) { return b.ReadObject() == std::nullopt; }, false},
      {"int32 of four bytes", "fe ff ff ff", [](BBuffer& b) { return b.ReadInt32() == -2; },
       true},
      {"int32 of three bytes", "fe ff ff", [](BBuffer& b) { return b.ReadInt32() == 0; }, false},
      {"int64 of eight bytes", "01 00 00 00 00 00 00 80",
       [](BBuffer& b) { return b.ReadInt64() == std::numeric_limits<int64_t>::min() + 1; }, true},
      {"int64 of seven bytes", "01 00 00 00 00 00 00",
       [](BBuffer& b) { return b.ReadInt64() == 0; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value before it, so the end is not the start.
    auto bytes = FromHex("07 00 00 00 " + std::string(c.hex));
    BBuffer bb{std::span<const uint8_t>(bytes)};
    ASSERT_EQ(bb.ReadInt32(), 7);
    EXPECT_TRUE(c.read(bb));
    EXPECT_EQ(bb.failed(), !c.ok);
    // A failed read gives back the tag and length too. For the text one byte longer, 11 bytes less
    // the leading 4 leave 7, the whole object.
    EXPECT_EQ(bb.GetLeft(), c.ok ? 0u : bytes.size() - 4);
    // Nothing is left: the next read fails, whatever came before.
    EXPECT_EQ(bb.ReadInt32(), 0);
    EXPECT_TRUE(bb.failed());
  }
}

// Two registries are shared between tests, the one inside BBuffer and the live typeRegistry().
// Both are emptied before and after each test, so ids from one test cannot satisfy a lookup in
// another.
class GetVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BBuffer::ClearRegistry();
    resetTypeRegistry();
  }
  // The cached modules are dropped and the default file set is installed again, because a test may
  // have loaded them from its own asset root.
  void TearDown() override {
    for (const auto& n : {CatalogueModuleName("generic"), CatalogueModuleName("client_login"),
                          CatalogueModuleName("class_def"), std::string(kPKG_GetVersionModule)})
      modules().drop(n);
    InstallCatalogueModules(CatalogueFiles());
    BBuffer::ClearRegistry();
    resetTypeRegistry();
  }
};

TEST_F(GetVersionTest, SevenTypesWithTheirOwnIdsNullTextsAndRoundTrips) {
  auto m = LoadPKG_GetVersion();
  struct Want {
    const char* name;
    int32_t id;
    size_t fields;
  } want[] = {{"PKG_Generic_Error", 10, 2},
              {"PKG_Client_Login_GetServerVersionInfo", 2500, 4},
              {"PKG_Login_Client_ServerVersionInfo", 2501, 1},
              {"PKG_Client_Login_ClientVerificationFacebook", 1064, 1},
              {"PKG_Login_Client_ReceivedVerificationFacebook", 1071, 3},
              {"PKG_Client_Lobby_RegisterTempMsgService", 2000, 2},
              {"PKG_Lobby_Client_RegisterTempMsgServiceResult", 1999, 3}};
  ASSERT_EQ(m->types.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(m->types[i]->typeName(), want[i].name);
    EXPECT_EQ(m->types[i]->typeId(), want[i].id);
    EXPECT_EQ(m->types[i]->fields().size(), want[i].fields);
    // The registry must hand out the very object the module lists, not an equal copy.
    EXPECT_EQ(BBuffer::Find(want[i].id), m->types[i]);
  }
  auto t = m->find("PKG_Client_Login_GetServerVersionInfo");
  auto o = t->Create();
  EXPECT_EQ(o->proto(), t);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(o->get("account")));  // null, not ""
  EXPECT_EQ(o->get("type"), LegacyValue(int64_t{0}));
  o->set("account", std::string("bob"));
  o->set("type", int64_t{2});
  BBuffer bb;
  t->ToBBuffer(bb, *o);
  auto back = t->Create();
  // Reading starts at the first byte although bb was just written to, because writes do not move
  // the read position.
  t->FromBBuffer(bb, *back);
  EXPECT_FALSE(bb.failed());
  EXPECT_EQ(back->get("account"), LegacyValue(std::string("bob")));
  EXPECT_EQ(back->get("type"), LegacyValue(int64_t{2}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(back->get("password")));

  // A derived object reads and writes missing members through its prototype.
  auto child = LegacyObject::Derive(o);
  EXPECT_EQ(child->get("account"), LegacyValue(std::string("bob")));
  // The account member already exists on the prototype, so the assignment lands there and changes
  // o. The name "extra" below is not found on o, so it becomes the child's own member.
  child->set("account", std::string("eve"));
  EXPECT_EQ(o->get("account"), LegacyValue(std::string("eve")));
  child->set("extra", int64_t{1});
  EXPECT_TRUE(child->hasOwn("extra"));
  EXPECT_FALSE(o->hasOwn("extra"));
}

// Both forms define types of the same names under different ids: PKG_Generic_Error is 103 live and
// 10 here, and PKG_Client_Login_GetServerVersionInfo is 1112 live and 2500 here. Loading the older
// form must therefore neither replace a live type by name nor add its ids to the live registry.
TEST_F(GetVersionTest, LoadingItLeavesEveryLiveTypeInPlace) {
  InstallCatalogueModules(CatalogueFiles({std::string(LK_ASSETS_DIR) + "/src"}));
  LoadCatalogueModules({CatalogueModuleName("generic"), CatalogueModuleName("class_def"),
                        CatalogueModuleName("client_login")});
  // Taken before the older module is loaded, so the later comparison shows that the live type is
  // still the same object.
  auto before = typeRegistry()->find("PKG_Client_Login_GetServerVersionInfo");
  auto m = modules().require<const PKG_GetVersion>(std::string(kPKG_GetVersionModule));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(typeRegistry()->find("PKG_Client_Login_GetServerVersionInfo"), before);
  EXPECT_EQ(typeRegistry()->find("PKG_Generic_Error")->typeId(), 103);
  EXPECT_EQ(typeRegistry()->lookupId(1112), before.get());
  EXPECT_EQ(typeRegistry()->lookupId(2500), nullptr);
  EXPECT_EQ(typeRegistry()->lookupId(10), nullptr);
  EXPECT_EQ(BBuffer::Find(10)->typeName(), "PKG_Generic_Error");
}

}  // namespace
}  // namespace lk
