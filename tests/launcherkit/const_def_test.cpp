// The language table and the constant tables.
#include "launcherkit/const_def.h"

#include <gtest/gtest.h>

#include "launcherkit/base/LangDef.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

TEST(LangDef, IdsAreTheirPositions) {
  const std::pair<int64_t, const char*> byId[] = {
      {LangDef::LANG_CN, "cn"}, {LangDef::LANG_EN, "en"},   {LangDef::LANG_MM, "mm"},
      {LangDef::LANG_MS, "ms"}, {LangDef::LANG_IDN, "ind"}, {LangDef::LANG_INA, "ina"},
      {LangDef::LANG_TC, "tc"}, {LangDef::LANG_PH, "ph"},   {LangDef::LANG_BD, "bd"},
  };
  for (const auto& [id, name] : byId) {
    const Language* l = LangDef::Find(id);
    ASSERT_NE(l, nullptr) << id;
    EXPECT_EQ(l->name, name);
    EXPECT_EQ(LangDef::IdOf(name), id);
  }
  for (int64_t id : {0, -1, 22, 1000}) EXPECT_EQ(LangDef::Find(id), nullptr) << id;
  EXPECT_EQ(LangDef::IdOf("mm2"), std::nullopt);
  EXPECT_EQ(LangDef::IdOf(""), std::nullopt);
}

TEST(ConstDef, DisplayNamesAndContactIcons) {
  auto c = MakeConstDef();
  const std::pair<const char*, const char*> names[] = {
      {"cn", "简体中文"}, {"en", "ENGLISH"}, {"es", "Nigeria/Brasil"},
      {"ph", "PH"},       {"ja", "日本"},    {"ind", "bahasa Indonesia"},
      {"xx", "简体中文"}, {"", "简体中文"},  {"mm2", "简体中文"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(c->DisplayNameOf(code), name) << code;
  // Every language of the table has a display name.
  for (const auto& l : LangDef::Languages) EXPECT_TRUE(c->LangList.count(l.name)) << l.name;
  EXPECT_EQ(c->LangList.size(), LangDef::Languages.size());

  const std::pair<const char*, std::optional<std::string>> icons[] = {
      {"Gha", "hall/res/lobby/whatsapp2.png"}, {"gha", std::nullopt},
      {"mm", "hall/res/lobby/viber.png"},      {"ina", "hall/res/lobby/malaylinks.png"},
      {"twn", "hall/res/lobby/line.png"},      {"en", std::nullopt},
  };
  for (const auto& [region, icon] : icons) EXPECT_EQ(c->ServiceIconOf(region), icon) << region;
}

class ConstDefModuleTest : public test::LoopTest {
 protected:
  void TearDown() override {
    modules().clear();
    LoopTest::TearDown();
  }
};

TEST_F(ConstDefModuleTest, PathsAreTakenAtEachLoad) {
  modules().clear();
  registerConstDefModule();
  fileUtils().setDefaultResourceRootPath("/app/first/");
  modules().require(kConstDefModule);
  auto first = env().get<const_def>(kConstDefSlot);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->DefaultPath, "/app/first/");
  EXPECT_EQ(first->WritablePath, writableDir + "download/");

  fileUtils().setDefaultResourceRootPath("/app/second/");
  modules().drop(kConstDefModule);
  modules().require(kConstDefModule);
  auto second = env().get<const_def>(kConstDefSlot);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->DefaultPath, "/app/second/");
}

}  // namespace
}  // namespace lk
