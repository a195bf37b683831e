// The constant tables.
#include "launcherkit/const_def.h"

#include <gtest/gtest.h>

#include "launcherkit/base/LangDef.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

// Codes without an entry, the empty one included, fall back to the Chinese name. Icons have no
// fallback and match by exact case: "Gha" has one, "gha" gives nothing.
TEST(ConstDef, DisplayNamesAndContactIcons) {
  auto c = MakeConstDef();
  const std::pair<const char*, const char*> names[] = {
      {"cn", "简体中文"}, {"en", "ENGLISH"}, {"es", "Nigeria/Brasil"},
      {"ph", "PH"},       {"ja", "日本"},    {"ind", "bahasa Indonesia"},
      {"xx", "简体中文"}, {"", "简体中文"},  {"mm2", "简体中文"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(c->DisplayNameOf(code), name) << code;
  // Every language of the table has a display name.
  for (const auto& l : LangDef().Languages) EXPECT_TRUE(c->LangList.count(l.name)) << l.name;
  // With each language found above, equal sizes also rule out extra entries in LangList.
  EXPECT_EQ(c->LangList.size(), LangDef().Languages.size());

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
    // Empties the module cache before the base tears down, so a table loaded with this test's
    // paths doesn't reach the next test.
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
  // Without the drop, require would hand back the cached table with the first path.
  modules().drop(kConstDefModule);
  modules().require(kConstDefModule);
  auto second = env().get<const_def>(kConstDefSlot);
  // `first` is still held, so its address can't have been reused; a different pointer proves that
  // a new table was built.
  EXPECT_NE(second, first);
  EXPECT_EQ(second->DefaultPath, "/app/second/");
}

}  // namespace
}  // namespace lk
