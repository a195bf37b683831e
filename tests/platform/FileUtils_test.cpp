// File utilities: search paths and their cache, reads and atomic writes, folders, path
// safety and digests.
#include "platform/fs/FileUtils.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/Md5.h"
#include "support/LoopTest.h"

namespace lk {
namespace {

namespace fs = std::filesystem;

// Exercises file lookup, reading, writing, folder handling, path checks and MD5 digests against
// real files in a scratch folder. The fixture makes that folder under the test's writable
// directory; put, slurp and entries prepare and inspect it with the standard library alone, so a
// fault in FileUtils cannot hide itself. Search paths and the lookup cache are state that
// FileUtils keeps between calls, so the tests set their own paths and purge where a changed disk
// must be noticed.
class FileUtilsTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    // root ends in a slash, so the tests can append relative names to it directly.
    root = writableDir + "fu/";
    fs::create_directories(root);
  }
  // Writes `text` to root + rel, making folders as needed; returns the full path.
  std::string put(const std::string& rel, const std::string& text) {
    std::string path = root + rel;
    // ofstream does not create folders, so the parents must exist before the file is opened.
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A file that cannot be opened reads as an empty string, so a comparison with non-empty text
  // also proves that the file exists.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    // directory_iterator gives entries in no fixed order; sorting makes the lists comparable.
    // Folders are listed along with files.
    std::sort(out.begin(), out.end());
    return out;
  }
  FileUtils& fu() { return fileUtils(); }
  std::string root;
};

TEST_F(FileUtilsTest, StartsWithTheDefaultRootAsOnlySearchPath) {
  EXPECT_EQ(fu().getSearchPaths(), std::vector<std::string>{fu().getDefaultResourceRootPath()});
  EXPECT_EQ(fu().getWritablePath(), writableDir);
  EXPECT_EQ(fu().getDefaultResourceRootPath().back(), '/');
}

TEST_F(FileUtilsTest, FirstSearchPathHoldingTheFileWins) {
  put("a/both.txt", "A");
  put("b/both.txt", "B");
  put("b/only_b.txt", "B");
  struct Case {
    std::vector<std::pair<std::string, FileUtils::Where>> adds;
    std::string file;
    std::string expectedText;  // "" when not found
  };
  using W = FileUtils::Where;
  // Paths are added from left to right, and Front puts a path before those already there: b at the
  // back and then a at the front gives the order a, b, so both.txt reads "A".
  const std::vector<Case> cases = {
      {{{"a", W::Back}, {"b", W::Back}}, "both.txt", "A"},
      {{{"a", W::Back}, {"b", W::Front}}, "both.txt", "B"},
      {{{"b", W::Back}, {"a", W::Front}}, "both.txt", "A"},
      {{{"a", W::Back}, {"b", W::Back}}, "only_b.txt", "B"},
      {{{"a", W::Back}}, "only_b.txt", ""},
      {{{"a/", W::Back}, {"b/", W::Front}}, "both.txt", "B"},
  };
  for (const auto& c : cases) {
    // The same FileUtils serves every case, so paths left from the last one must go first.
    fu().setSearchPaths({});
    for (const auto& [dir, where] : c.adds) fu().addSearchPath(root + dir, where);
    std::string full = fu().fullPathForFilename(c.file);
    SCOPED_TRACE(c.file + " first path " + fu().getSearchPaths().front());
    // For a missing file the three calls have to agree: an empty path, false and no value.
    if (c.expectedText.empty()) {
      EXPECT_EQ(full, "");
      EXPECT_FALSE(fu().isFileExist(c.file));
      EXPECT_FALSE(fu().getStringFromFile(c.file).has_value());
    } else {
      // An optional without a value is unequal to any string, so this also fails if the file is
      // not found.
      EXPECT_EQ(fu().getStringFromFile(c.file), c.expectedText);
      EXPECT_TRUE(fu().isFileExist(c.file));
    }
  }
}

TEST_F(FileUtilsTest, PathsGetOneSlashAndRemoveTakesEveryCopy) {
  // A slash is added to x but not doubled on y/. Adding x again keeps the duplicate, and one
  // removal, written without the slash, then takes both copies.
  fu().setSearchPaths({root + "x", root + "y/"});
  fu().addSearchPath(root + "x", FileUtils::Where::Front);
  EXPECT_EQ(fu().getSearchPaths(),
            (std::vector<std::string>{root + "x/", root + "x/", root + "y/"}));
  fu().removeSearchPath(root + "x");
  EXPECT_EQ(fu().getSearchPaths(), std::vector<std::string>{root + "y/"});
  fu().removeSearchPath(root + "nothing");
  EXPECT_EQ(fu().getSearchPaths(), std::vector<std::string>{root + "y/"});
}

TEST_F(FileUtilsTest, LookupCacheKeepsAFoundPathUntilPurged) {
  put("late/f.txt", "old");
  fu().setSearchPaths({root + "early", root + "late"});
  // This read puts f.txt into the lookup cache as the path in late/.
  EXPECT_EQ(fu().getStringFromFile("f.txt"), "old");

  // A file that appears in an earlier folder is not seen while the cache holds the name.
  put("early/f.txt", "new");
  EXPECT_EQ(fu().fullPathForFilename("f.txt"), root + "late/f.txt");
  fu().purgeCachedEntries();
  EXPECT_EQ(fu().fullPathForFilename("f.txt"), root + "early/f.txt");

  // Changing the search paths purges as well.
  fs::remove(root + "early/f.txt");
  // The cache still holds the path in early/ that was just deleted, and a file removed behind
  // FileUtils' back calls for a purge by hand.
  fu().purgeCachedEntries();
  EXPECT_EQ(fu().fullPathForFilename("f.txt"), root + "late/f.txt");
  put("first/f.txt", "first");
  // There is no explicit purge here: if the entry for late/f.txt survived this call, the read
  // below would give "old".
  fu().addSearchPath(root + "first", FileUtils::Where::Front);
  EXPECT_EQ(fu().getStringFromFile("f.txt"), "first");
}

TEST_F(FileUtilsTest, RelativeSearchPathsHangOffTheDefaultRoot) {
  put("res/lang/en/t.txt", "en");
  fu().setDefaultResourceRootPath(root + "res");
  // The default root must be set before this line, which reads it back. The relative lang/en then
  // means res/lang/en under the scratch folder, while the second entry makes lang itself findable.
  fu().setSearchPaths({"lang/en", fu().getDefaultResourceRootPath()});
  EXPECT_EQ(fu().fullPathForFilename("t.txt"), root + "res/lang/en/t.txt");
  EXPECT_TRUE(fu().isDirectoryExist("lang/en"));
  EXPECT_TRUE(fu().isDirectoryExist("lang"));
  EXPECT_FALSE(fu().isDirectoryExist("lang/fr"));
}

TEST_F(FileUtilsTest, NamesOutsideTheSearchPathsAreTakenAsGiven) {
  std::string abs = put("abs.txt", "x");
  fu().setSearchPaths({root + "nowhere"});
  // The only search path does not hold this file, so the absolute name has to be found by itself.
  EXPECT_EQ(fu().fullPathForFilename(abs), abs);
  EXPECT_EQ(fu().fullPathForFilename(root + "missing.txt"), "");
  EXPECT_EQ(fu().fullPathForFilename(""), "");
  // A folder is not a file.
  EXPECT_EQ(fu().fullPathForFilename(root), "");
  EXPECT_FALSE(fu().getStringFromFile(root).has_value());
  EXPECT_TRUE(fu().isDirectoryExist(root));
}

TEST_F(FileUtilsTest, ReadsTextAndBytesWholeAndSizes) {
  // The length 6 is needed because a plain C string would end at the zero byte. The \r\n and \xff
  // bytes would show any newline or text conversion.
  std::string bytes("a\0b\r\n\xff", 6);
  std::string path = put("bin.dat", bytes);
  EXPECT_EQ(fu().getStringFromFile(path), bytes);
  auto data = fu().getDataFromFile(path);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(std::string(data->begin(), data->end()), bytes);
  EXPECT_EQ(fu().getFileSize(path), 6u);
  EXPECT_FALSE(fu().getFileSize(root + "none").has_value());
  EXPECT_FALSE(fu().getDataFromFile(root + "none").has_value());
}

TEST_F(FileUtilsTest, WriteReplacesTheWholeFileAndLeavesNoTemporary) {
  // The old text is longer than the new, so a write that did not truncate or replace the file
  // would leave a tail of it behind.
  std::string path = put("w/target.txt", "old content that is longer");
  ASSERT_TRUE(fu().writeStringToFile("new", path));
  EXPECT_EQ(slurp(path), "new");
  ASSERT_TRUE(fu().writeDataToFile({'x', '\0', 'y'}, path));
  EXPECT_EQ(slurp(path), std::string("x\0y", 3));
  EXPECT_EQ(entries(root + "w"), std::vector<std::string>{"target.txt"});
}

TEST_F(FileUtilsTest, FailedWriteKeepsWhatWasThere) {
  put("f/keep/inside.txt", "inside");
  put("f/plain.txt", "plain");
  struct Case {
    const char* name;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"a folder stands where the file should go", root + "f/keep"},
      {"the parent is a file", root + "f/plain.txt/child.txt"},
      {"the parent is missing", root + "f/missing/child.txt"},
      {"the path names a folder", root + "f/"},
      {"the path is empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fu().writeStringToFile("data", c.target));
    EXPECT_EQ(slurp(root + "f/keep/inside.txt"), "inside");
    EXPECT_EQ(slurp(root + "f/plain.txt"), "plain");
    // The listing also proves that a failed write leaves no temporary and does not create the
    // missing parent folder.
    EXPECT_EQ(entries(root + "f"), (std::vector<std::string>{"keep", "plain.txt"}));
  }
}

TEST_F(FileUtilsTest, WriteThatFailsHalfWayKeepsTheOldFile) {
  // A file size limit makes the write itself fail part-way, for root as for anyone.
  std::string path = put("big/target.txt", "the old file");
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write call returns an error instead.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  // Copying the old limits keeps the hard limit as it was; only the soft one is lowered, so it can
  // be raised again without privileges.
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool ok = fu().writeStringToFile(std::string(100000, 'z'), path);
  // The limit goes back before the checks, so that it does not affect any other file output, and
  // before the signal handler returns.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(slurp(path), "the old file");
  EXPECT_EQ(entries(root + "big"), std::vector<std::string>{"target.txt"});
}

TEST_F(FileUtilsTest, FoldersAndFiles) {
  std::string dir = root + "d/e/f";
  EXPECT_TRUE(fu().createDirectory(dir));
  EXPECT_TRUE(fu().isDirectoryExist(dir));
  EXPECT_TRUE(fu().createDirectory(dir));  // already there
  put("d/e/one.txt", "1");
  put("d/e/two.txt", "2");
  // Entries come back as full paths, and a folder is marked by its closing slash.
  EXPECT_EQ(
      fu().listFiles(root + "d/e"),
      (std::vector<std::string>{root + "d/e/f/", root + "d/e/one.txt", root + "d/e/two.txt"}));
  // The form with three arguments takes a folder and two names in it; the one with two takes full
  // paths.
  EXPECT_TRUE(fu().renameFile(root + "d/e", "one.txt", "uno.txt"));
  EXPECT_FALSE(fs::exists(root + "d/e/one.txt"));
  EXPECT_EQ(slurp(root + "d/e/uno.txt"), "1");
  // Renaming onto an existing file replaces it.
  EXPECT_TRUE(fu().renameFile(root + "d/e/uno.txt", root + "d/e/two.txt"));
  EXPECT_EQ(slurp(root + "d/e/two.txt"), "1");
  EXPECT_FALSE(fu().renameFile(root + "d/e/none", root + "d/e/x"));

  // Success means that the file is absent afterwards, so removing it twice gives true both times.
  EXPECT_TRUE(fu().removeFile(root + "d/e/two.txt"));
  EXPECT_TRUE(fu().removeFile(root + "d/e/two.txt"));  // gone already
  // d still holds e and e/f, so the removal has to take the whole tree.
  EXPECT_TRUE(fu().removeDirectory(root + "d"));
  EXPECT_FALSE(fu().isDirectoryExist(root + "d"));
  EXPECT_TRUE(fu().listFiles(root + "d").empty());
}

TEST(SafeRelativePath, RefusesWhatCouldLeaveItsFolder) {
  struct Case {
    std::string path;
    bool safe;
  };
  // Only a whole segment of two dots is refused, so ..a/b.. passes. The rule is stricter than
  // staying inside: a/.. and any backslash are refused too. The last path needs its length of 3 to
  // carry the zero byte.
  const std::vector<Case> cases = {
      {"src/main.cat", true},
      {"a", true},
      {"res/studio/csb/x.csb", true},
      {"a/./b", true},
      {"..a/b..", true},
      {"dir/", true},
      {"", false},
      {"/etc/passwd", false},
      {"..", false},
      {"../x", false},
      {"a/../../x", false},
      {"a/..", false},
      {"a\\..\\x", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSafeRelativePath(c.path), c.safe) << c.path;
}

TEST(Md5, KnownDigests) {
  // The test suite of RFC 1321.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : cases) EXPECT_EQ(md5Hex(text), digest) << text;
}

TEST_F(FileUtilsTest, FileDigestMatchesTheTextDigestAcrossChunks) {
  std::string content;
  // The cast keeps the low 8 bits. As 7 is odd, each run of 256 bytes holds every byte value once.
  for (int i = 0; i < 200000; ++i) content.push_back(static_cast<char>(i * 7));
  std::string path = put("digest.bin", content);
  EXPECT_EQ(ToScriptFileMD5(path), md5Hex(content));
  EXPECT_EQ(ToScriptFileMD5(put("empty.bin", "")), "d41d8cd98f00b204e9800998ecf8427e");
  // A missing file and a folder give an empty string, unlike an empty file, which has a real
  // digest.
  EXPECT_EQ(ToScriptFileMD5(root + "missing.bin"), "");
  EXPECT_EQ(ToScriptFileMD5(root), "");
}

}  // namespace
}  // namespace lk
