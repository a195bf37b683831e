// The shell's file helpers: reads, writes through a temporary file, parent folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bootstrap/utils_files.h"
#include "platform/fs/FileUtils.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

class UtilsFilesTest : public test::LoopTest {
 protected:
  std::string slurp(const std::string& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
};

TEST_F(UtilsFilesTest, ParentDir) {
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {{"/a/b/c.txt", "/a/b/"}, {"a/b/", "a/b/"}, {"c.txt", ""}, {"/c", "/"}};
  for (const auto& c : cases) EXPECT_EQ(utils::get_parent_dir(c.path), c.parent) << c.path;
}

TEST_F(UtilsFilesTest, WriteCreatesFoldersAndReplacesWholeFiles) {
  const std::string p = writableDir + "x/y/file.txt";
  ASSERT_TRUE(utils::write_file(p, "first"));
  EXPECT_EQ(slurp(p), "first");
  ASSERT_TRUE(utils::write_file(p, std::string(100000, 'z')));
  EXPECT_EQ(slurp(p), std::string(100000, 'z'));
  EXPECT_FALSE(std::filesystem::exists(p + ".tmp"));
  EXPECT_EQ(utils::read_file(p).value_or(""), std::string(100000, 'z'));
}

TEST_F(UtilsFilesTest, FailedWritesKeepTheOldFileAndSaySo) {
  // A folder where the temporary file would go: the write fails and logs its name.
  const std::string p = writableDir + "kept.txt";
  ASSERT_TRUE(utils::write_file(p, "old"));
  std::filesystem::create_directories(p + ".tmp/inside");
  EXPECT_FALSE(utils::write_file(p, "new"));
  EXPECT_EQ(slurp(p), "old");
  EXPECT_TRUE(logged("创建文件失败:" + p + ".tmp"));

  // A folder in place of the target: the move fails, the ".tmp" file is left.
  const std::string q = writableDir + "target/";
  std::filesystem::create_directories(q + "inside");
  const std::string target = writableDir + "target";
  EXPECT_FALSE(utils::write_file(target, "data"));
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(slurp(target + ".tmp"), "data");
}

TEST_F(UtilsFilesTest, ReadOfAMissingFileLogs) {
  EXPECT_FALSE(utils::read_file(writableDir + "nothing.txt"));
  EXPECT_TRUE(logged("打开文件失败:" + writableDir + "nothing.txt"));
}

}  // namespace
}  // namespace lk
