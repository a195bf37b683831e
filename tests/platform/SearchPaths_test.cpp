// The scripts' search-path operations: the "/" rule, the cache purge and the default list.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/FileUtils.h"
#include "platform/fs/SearchPaths.h"
#include "support/LoopTest.h"
#include "support/TempResources.h"

namespace lk {
namespace {

// Drives the search-path calls that scripts use and reads the result from the file utilities,
// which hold the list. The tests replace that list at the start or add to it, so order and
// duplicates in it matter to what they expect.
class SearchPathsTest : public test::LoopTest {};

TEST_F(SearchPathsTest, AddAppendsTheSlashOnlyWhereItIsMissing) {
  struct Case {
    std::string given;
    std::string stored;
  };
  // A backslash at the end counts as a slash, and an empty path becomes "/".
  const std::vector<Case> cases = {
      {"res", "res/"}, {"res/", "res/"}, {"res\\", "res\\"}, {"", "/"}, {"a/b", "a/b/"}};
  for (const auto& c : cases) {
    fileUtils().setSearchPaths({});
    addSearchPath(c.given, true);
    EXPECT_EQ(fileUtils().getSearchPaths(), std::vector<std::string>{c.stored}) << c.given;
  }
  fileUtils().setSearchPaths({"x/"});
  addSearchPath("res", true);
  // The flag picks the end of the list: true puts the path in front, false behind. Nothing is
  // dropped as a duplicate, so "res/" ends up in the list twice.
  addSearchPath("last", false);
  addSearchPath("res/", false);
  EXPECT_EQ(fileUtils().getSearchPaths(),
            (std::vector<std::string>{"res/", "x/", "last/", "res/"}));
  // The slash is added here too, and both entries of "res/" go.
  removeSearchPath("res");
  EXPECT_EQ(fileUtils().getSearchPaths(), (std::vector<std::string>{"x/", "last/"}));
}

TEST_F(SearchPathsTest, AnAddPurgesTheLookupCacheSoAFileIsLookedUpAgain) {
  test::TempResources back, front;
  back.write("img.png", "back");
  // This lookup also puts the found path into the cache, which the later add has to purge.
  const std::string before = fileUtils().fullPathForFilename("img.png");
  EXPECT_EQ(before, back.dir().string() + "/img.png");
  // A copy appears in a folder added in front: the add purges the cache, so it wins.
  std::filesystem::create_directories(front.dir());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next lookup.
  std::ofstream(front.dir() / "img.png") << "front";
  addSearchPath(front.dir().string(), true);
  EXPECT_EQ(fileUtils().fullPathForFilename("img.png"), front.dir().string() + "/img.png");
}

TEST_F(SearchPathsTest, TheDefaultListIsTheOneTakenAtStart) {
  fileUtils().setSearchPaths({"/app/"});
  // Takes a copy of the list as it is now. The two adds that follow change the live list only, and
  // the reset brings the copy back.
  takeDefaultSearchPaths();
  addSearchPath("/app/src/bootstrap/res", true);
  addSearchPath("/w/download/src", true);
  script_setDefaultSearchPath();
  EXPECT_EQ(fileUtils().getSearchPaths(), std::vector<std::string>{"/app/"});
  EXPECT_EQ(defaultSearchPaths(), std::vector<std::string>{"/app/"});
}

}  // namespace
}  // namespace lk
