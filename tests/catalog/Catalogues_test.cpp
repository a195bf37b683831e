// The common, class-definition and login catalogues as shipped in assets/, and loading
// catalogue modules through the module cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/CatalogueLoader.h"
#include "catalog/ObjMgr.h"
#include "platform/Clock.h"
#include "platform/fs/FileUtils.h"
#include "runtime/ModuleCache.h"
#include "runtime/Traceback.h"
#include "support/Hex.h"

namespace lk {
namespace {

using test::FromHex;
using test::ToHex;

// The order counts: the loader returns its catalogues in the order of this list, and the first
// test compares catalogues[i] with want[i]. A module added here also gets dropped by the TearDown
// further down.
const std::vector<std::string> kMine = {CatalogueModuleName("generic"),
                                        CatalogueModuleName("class_def"),
                                        CatalogueModuleName("client_login")};

// The root under which module names are resolved: the dots of a name become directories, so
// launcherkit.src.base.generic is read from launcherkit/src/base/generic.cat below this directory.
std::string AssetsSrc() { return std::string(LK_ASSETS_DIR) + "/src"; }

class CataloguesTest : public ::testing::Test {
 protected:
  // Fills a registry that belongs to this one test, past the module cache. A failed ASSERT in
  // SetUp makes the test framework skip the test body, so the tests can rely on all three
  // catalogues being there.
  void SetUp() override {
    CatalogueLoader loader(reg, CatalogueFiles({AssetsSrc()}));
    auto load = loader.Load(kMine);
    ASSERT_TRUE(load.ok()) << load.error;
    catalogues = load.catalogues;
  }
  // Throws for an unknown name instead of dereferencing a null type, so a misspelt name fails its
  // own test with the name in the message and leaves the other tests running.
  MessagePtr make(const char* name) {
    auto t = reg->find(name);
    if (!t) throw std::runtime_error(std::string("no type ") + name);
    return t->Create();
  }
  std::string write(const MessagePtr& m) {
    WireData d;
    om.WriteTo(d, m);
    return ToHex(d.bytes());
  }
  // The decoded bytes stay in a named local because the buffer is built over a span of them; they
  // have to live until ReadFrom has returned.
  ReadResult read(const std::string& hex) {
    auto bytes = FromHex(hex);
    WireData d{std::span<const uint8_t>(bytes)};
    return om.ReadFrom(d);
  }
  std::shared_ptr<TypeRegistry> reg = std::make_shared<TypeRegistry>();
  // Must stay declared after reg: members are initialised in declaration order, and this one is
  // built from the registry pointer. It sees the types that SetUp loads later because both hold
  // the same registry.
  ObjMgr om{reg};
  std::vector<std::shared_ptr<const Catalogue>> catalogues;
};

// Compares ids as a sequence and not as a set, so 502, 505, 501 in class_def must come out in just
// that order. Each id must also lead back to the very type object the catalogue lists, not to an
// equal one.
TEST_F(CataloguesTest, ModulesTagsAndTypeIdsInDefinitionOrder) {
  struct Want {
    const char* module;
    const char* tag;
    std::vector<int> ids;
  } want[] = {
      {"generic", "#*MD5<b8db1cae20fe1fb702c040ad89b86834>*#", {101, 102, 103}},
      {"class_def", "#*MD5<49a9e9112881fd52304797e11fd3144c>*#", {502, 505, 501, 503, 504, 506}},
      {"client_login",
       "#*MD5<7303ea307c6f011669b18297404b5e45>*#",
       {1101, 1102, 1103, 1104, 1105, 1106, 1107, 1108, 1109, 1110, 1111,
        1112, 1113, 1114, 1115, 1116, 1001, 1002, 1004, 1005, 1006, 1007,
        1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016}},
  };
  ASSERT_EQ(catalogues.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].module);
    EXPECT_EQ(catalogues[i]->module(), want[i].module);
    EXPECT_EQ(catalogues[i]->tag(), want[i].tag);
    std::vector<int> ids;
    for (const MessageType& t : catalogues[i]->types()) {
      // Has to be fatal: the id is optional, and the next line dereferences it.
      ASSERT_TRUE(t.typeId());
      ids.push_back(*t.typeId());
      EXPECT_EQ(reg->lookupId(*t.typeId()), &t);
    }
    EXPECT_EQ(ids, want[i].ids);
  }
  // The ids go from 1002 to 1004 in the list above; the gap must answer null and not a
  // neighbouring type.
  EXPECT_EQ(reg->lookupId(1003), nullptr);
}

// Inherited fields come first in fields(), so a base field has the same index in each type derived
// from it. pkgGenMd5 is at index 10 here and again in the phone request tested below, where it
// gets the eleventh letter.
TEST_F(CataloguesTest, BaseChainsAndDefaultsOfTheLoginRequests) {
  auto m = make("PKG_Client_Login_AuthByUsername");
  const auto& fields = m->type().fields();
  ASSERT_EQ(fields.size(), 15u);
  EXPECT_EQ(fields[0]->name, "clientType");
  EXPECT_EQ(fields[9]->name, "password");
  EXPECT_EQ(fields[10]->name, "pkgGenMd5");
  EXPECT_EQ(fields[14]->name, "apple");
  for (const FieldDef* f : fields) {
    if (f->name == "phoneType")
      EXPECT_EQ((*m)[f->name].asInt(), 0);
    else
      EXPECT_EQ((*m)[f->name].asString(), "") << f->name;
  }
  EXPECT_EQ(make("PKG_Client_Login_AuthByPhone")->proto()->typeName(),
            "PKG_Client_Login_AuthByPhone");
  auto lobby = make("PKG_Login_Client_Auth_Success_Lobby");
  EXPECT_TRUE((*lobby)["self"].isNull());
  // Sizes are unsigned, so a sum of zero proves that each of the three lists is empty.
  EXPECT_EQ(
      (*lobby)["vips"].size() + (*lobby)["gift_cfg"].size() + (*lobby)["botton_configs"].size(),
      0u);
  // The message is a temporary, which lives to the end of the full expression; the value is
  // therefore taken out in the same statement.
  EXPECT_FALSE((*make("PKG_Login_Client_HasAccountNameResult"))["okya"].asBool());
  EXPECT_TRUE((*make("PKG_ClassDef_selfAccount"))["pay_channel_id"].isNull());
}

// Values travel in declaration order without names or field numbers. The id 1112 is 8 * 128 + 88,
// low seven bits first with the top bit set to continue: d8 08. The signed type 2 is zigzag coded
// to 04, and each text has its length in front, 05 for "com.a".
TEST_F(CataloguesTest, VersionInfoRequestBytes) {
  auto m = make("PKG_Client_Login_GetServerVersionInfo");
  (*m)["packageName"] = "com.a";
  (*m)["type"] = 2;
  (*m)["account"] = "bob";
  (*m)["password"] = "pw";
  EXPECT_EQ(write(m), "d8 08 05 63 6f 6d 2e 61 04 03 62 6f 62 02 70 77");
  // A message without fields is its id alone: 1110 is 8 * 128 + 86, hence d6 08.
  EXPECT_EQ(write(make("PKG_Client_Login_GetUpdatePath")), "d6 08");
  auto r = read("d6 08");
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.object->typeName(), "PKG_Client_Login_GetUpdatePath");
}

// Gives each text field the letter of its position, so two swapped fields would change the bytes.
// The id 1107 becomes d3 08.
TEST_F(CataloguesTest, DerivedAuthRequestTravelsUnderItsOwnIdWithTwelveValues) {
  auto m = make("PKG_Client_Login_AuthByPhonePassword");
  int i = 0;
  for (const FieldDef* f : m->type().fields()) {
    if (f->type.kind == FieldKind::kInt32)
      (*m)[f->name] = 1;
    else
      (*m)[f->name] = std::string(1, static_cast<char>('a' + i));
    // Counts integer fields too, which keeps letter and position in step: the second field is an
    // Int32, written as 02 for the value 1, so the letter b is missing from the bytes and the
    // twelfth field gets l.
    ++i;
  }
  ASSERT_EQ(i, 12);
  const std::string hex = write(m);
  EXPECT_EQ(hex, "d3 08 01 61 02 01 63 01 64 01 65 01 66 01 67 01 68 01 69 01 6a 01 6b 01 6c");
  auto r = read(hex);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.object->proto(), reg->find("PKG_Client_Login_AuthByPhonePassword"));
  EXPECT_EQ((*r.object)["phone"].asString(), "l");
  EXPECT_EQ((*r.object)["pkgGenMd5"].asString(), "k");
  // The two bases have ids of their own and can be sent as they are; what is read back must be the
  // base type and not one of those derived from it.
  for (const char* bare : {"PKG_Client_Login_ClientType", "PKG_Client_Login_Auth"}) {
    auto b = read(write(make(bare)));
    ASSERT_EQ(b.code, 0);
    EXPECT_EQ(b.object->typeName(), bare);
  }
}

TEST_F(CataloguesTest, LobbyLoginAnswerWithSharedAccountRecords) {
  auto ans = make("PKG_Login_Client_Auth_Success_Lobby");
  // Id 1001 is e9 07. In an untouched answer the null self and each empty list take one zero byte.
  EXPECT_EQ(write(ans), "e9 07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  // The same pay record goes in at positions 0 and 2 with a blank one between them. After the
  // round trip 0 and 2 must be one object again and 1 a different one, which comparing field
  // values alone would not show.
  auto self = make("PKG_ClassDef_selfAccount");
  auto pay = make("PKG_ClassDef_PayChannelAccount");
  (*pay)["card_number"] = "6222";
  (*self)["pay_channel_accounts"].append(pay);
  (*self)["pay_channel_accounts"].append(make("PKG_ClassDef_PayChannelAccount"));
  (*self)["pay_channel_accounts"].append(pay);
  (*self)["vip_level"] = -1;
  (*ans)["self"] = self;
  auto vip = make("PKG_ClassDef_Vip");
  (*vip)["enough_wash"] = 12.5;
  (*ans)["vips"].append(vip);
  (*ans)["vips"].append(vip);
  auto r = read(write(ans));
  ASSERT_EQ(r.code, 0);
  auto rs = (*r.object)["self"].asMessage();
  ASSERT_NE(rs, nullptr);
  EXPECT_TRUE((*rs)["pay_channel_id"].isNull());
  EXPECT_EQ((*rs)["vip_level"].asInt(), -1);
  auto accounts = (*rs)["pay_channel_accounts"];
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_NE(accounts[0].rawMessage(), accounts[1].rawMessage());
  EXPECT_EQ(accounts[0].rawMessage(), accounts[2].rawMessage());
  EXPECT_EQ((*accounts[0].asMessage())["card_number"].asString(), "6222");
  auto vips = (*r.object)["vips"];
  ASSERT_EQ(vips.size(), 2u);
  // Sharing holds inside a plain list of the root as well, not just below self: the one row
  // appended twice comes back as one object.
  EXPECT_EQ(vips[0].rawMessage(), vips[1].rawMessage());
  EXPECT_EQ((*vips[1].asMessage())["enough_wash"].asDouble(), 12.5);
  // A count in the list of VIP rows beyond the bytes left fails before anything is made.
  EXPECT_EQ(read("e9 07 00 00 00 00 00 00 00 ff ff 03").code, kReadListTooLong);
}

// The width of an integer field decides which values it takes, not how a small value looks on the
// wire: -2 in the Int16 port is zigzag coded to the single byte 03, while 40000 is above 32767 and
// is refused on assignment, before any write.
TEST_F(CataloguesTest, GameAnswerPortIsSixteenBitsAndErrorCodeIsSixtyFour) {
  auto game = make("PKG_Login_Client_Auth_Success_Game");
  EXPECT_EQ(game->type().fields()[2]->type.kind, FieldKind::kInt16);
  (*game)["gamePort"] = -2;
  EXPECT_EQ(write(game), "ea 07 00 00 03 00 00 00 00 00");
  EXPECT_THROW((*game)["gamePort"] = 40000, ScriptError);
  // 0b is 11, the zigzag form of -6; 02 is the length of the text.
  auto r = read("67 0b 02 6e 6f");  // 103, number -6, message "no"
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.object->proto(), reg->find("PKG_Generic_Error"));
  EXPECT_EQ(Int64ToString((*r.object)["number"].asInt()), "-6");
  EXPECT_EQ((*r.object)["message"].asString(), "no");
  // f1 07 is id 1009, and 19 is the length 25 in hex, the number of characters passed to the span
  // without the closing zero.
  auto info =
      read("f1 07 19 " + ToHex(std::span<const uint8_t>(
                             reinterpret_cast<const uint8_t*>("account_or_password_error"), 25)));
  ASSERT_EQ(info.code, 0);
  EXPECT_EQ(info.object->typeName(), "PKG_Login_Client_ServerVersionInfo");
  EXPECT_EQ((*info.object)["info"].asString(), "account_or_password_error");
  EXPECT_EQ(read("f8 07 02").code, kWireBadBoolean);  // okya must be 0 or 1
}

// Catalogue modules through the application's module cache and registry.
class CatalogueModulesTest : public ::testing::Test {
 protected:
  // These tests work on process-wide state, so they begin with an empty registry and point the
  // module loaders at the assets directory alone.
  void SetUp() override {
    resetTypeRegistry();
    InstallCatalogueModules(CatalogueFiles({AssetsSrc()}));
  }
  // The modules must be dropped along with the registry. If the cache still held them as loaded,
  // the next LoadCatalogueModules would change nothing and leave the fresh registry empty.
  void TearDown() override {
    for (const auto& n : kMine) modules().drop(n);
    InstallCatalogueModules(CatalogueFiles());
    resetTypeRegistry();
    resetFileUtils();
  }
};

TEST_F(CatalogueModulesTest, RequireLoadsDropForgetsAndReloadReplacesTypes) {
  LoadCatalogueModules(kMine);
  for (const auto& n : kMine) EXPECT_TRUE(modules().isLoaded(n)) << n;
  auto cat = modules().require<const Catalogue>(CatalogueModuleName("client_login"));
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(cat->tagName(), "CodeGen_client_login_md5");
  // Keeps a message of the first load alive to the end of the test. Its type therefore stays alive
  // too, so the reloaded type cannot get the same address and the pointer comparison below is
  // sound.
  auto old = typeRegistry()->find("PKG_Client_Login_GetServerVersionInfo")->Create();
  LoadCatalogueModules(kMine);  // already loaded: nothing changes
  EXPECT_EQ(typeRegistry()->find("PKG_Client_Login_GetServerVersionInfo"), old->proto());
  modules().drop(CatalogueModuleName("client_login"));
  // Only client_login was dropped, so this loads that module alone and links it to the class types
  // already registered.
  modules().require(CatalogueModuleName("client_login"));
  auto fresh = typeRegistry()->find("PKG_Client_Login_GetServerVersionInfo");
  EXPECT_NE(fresh, old->proto());
  EXPECT_EQ(typeRegistry()->lookupId(1112), fresh.get());
  EXPECT_EQ(old->proto()->typeName(), fresh->typeName());
  // The reloaded login answer refers to the class types loaded before it.
  EXPECT_EQ(typeRegistry()->lookupId(1001)->fields()[6]->type.target,
            typeRegistry()->lookupId(501));
}

// Two good catalogues stand before a bad one in the list. The load is all or nothing: the good
// ones must be neither marked as loaded nor left in the registry.
TEST_F(CatalogueModulesTest, AFailedListLoadsNothingAndNamesFileAndLine) {
  auto root = std::filesystem::path(testing::TempDir()) / ("catmods_" + std::to_string(::getpid()));
  auto dir = root / "launcherkit/src/base";
  std::filesystem::create_directories(dir);
  for (const char* n : {"generic", "class_def"})
    std::filesystem::copy_file(AssetsSrc() + "/launcherkit/src/base/" + n + ".cat",
                               dir / (std::string(n) + ".cat"),
                               std::filesystem::copy_options::overwrite_existing);
  std::ofstream(dir / "client_login.cat")
      << "catalogue client_login \"x\"\nmessage PKG_X 1\n  self Shared<PKG_Nowhere>\n"
         "count types=1 messages=1 fields=1\n";
  InstallCatalogueModules(CatalogueFiles({root.string()}));
  try {
    LoadCatalogueModules(kMine);
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("client_login.cat:3: unknown type 'PKG_Nowhere'"),
              std::string::npos)
        << e.what();
  }
  for (const auto& n : kMine) EXPECT_FALSE(modules().isLoaded(n)) << n;
  EXPECT_EQ(typeRegistry()->find("PKG_Generic_Error"), nullptr);
  // Asking the cache for the bad module directly reports the failure as a ModuleError.
  EXPECT_THROW(modules().require(CatalogueModuleName("client_login")), ModuleError);
  std::filesystem::remove_all(root);
}

TEST_F(CatalogueModulesTest, SearchPathsFindADownloadedCopyBeforeTheAppsOwn) {
  auto root = std::filesystem::path(testing::TempDir()) / ("catdl_" + std::to_string(::getpid()));
  auto dir = root / "download/src/launcherkit/src/base";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "generic.cat") << "catalogue generic \"downloaded\"\n"
                                        "message PKG_Generic_Error 103\n  number Int64\n"
                                        "count types=1 messages=1 fields=1\n";
  // The order of the paths decides: generic.cat exists under both and comes from the download
  // directory, while the other two are found only in the second.
  fileUtils().setSearchPaths({(root / "download/src").string(), AssetsSrc()});
  // Without roots of its own, CatalogueFiles looks through the search paths just set, in place of
  // the fixed directory from SetUp.
  InstallCatalogueModules(CatalogueFiles());
  LoadCatalogueModules(kMine);
  EXPECT_EQ(typeRegistry()->catalogue("generic")->tag(), "downloaded");
  EXPECT_EQ(typeRegistry()->lookupId(103)->fields().size(), 1u);
  EXPECT_EQ(typeRegistry()->catalogue("client_login")->tag(),
            "#*MD5<7303ea307c6f011669b18297404b5e45>*#");
  // The downloaded copy goes; a reload after a drop reads the app's own file.
  std::filesystem::remove_all(root);
  // Drops remembered lookups before generic is looked up again, now that the file behind the
  // earlier result is gone. The drop on the next line is needed as well, since a loaded module is
  // not read again.
  fileUtils().purgeCachedEntries();
  modules().drop(CatalogueModuleName("generic"));
  LoadCatalogueModules(kMine);
  // The field count tells the copies apart: one field in the downloaded generic error, two in the
  // one from assets.
  EXPECT_EQ(typeRegistry()->lookupId(103)->fields().size(), 2u);
}

// A module name is made of non-empty parts joined by single dots, because it is turned into a
// relative path. The name is checked on its own and again through the loading call, which must
// raise.
TEST_F(CatalogueModulesTest, NamesThatAreNotModuleNamesAreRefused) {
  for (const char* bad : {"/etc/passwd", "a..b", ".a", "a.", "a/b", "a.b\\c", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(CatalogueFiles::isModuleName(bad));
    EXPECT_THROW(LoadCatalogueModules({bad}), ScriptError);
  }
  EXPECT_TRUE(CatalogueFiles::isModuleName("launcherkit.src.base.client_login"));
}

}  // namespace
}  // namespace lk
