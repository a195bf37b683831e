// Manifest decoding, path safety and the decision of what an update fetches.
#include "platform/assets/Manifest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lk::assets {
namespace {

// Checks the manifest parser on a table of accepted and refused texts, then checks what
// diffManifests decides for pairs of manifests that went through that same parser. An asset key is
// a relative path with a 32-character md5 appended, so these constants act as digests that are
// valid hex and easy to tell apart. A diff names files to fetch by full key and files to delete by
// bare path. The tests share no changing state and can run in any order.
const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');

// The smallest asset value the parser accepts: a digest and no size, which shows that the size may
// be left out.
std::string entry(const std::string& md5) { return R"({"md5":")" + md5 + R"("})"; }

struct ParseCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  std::string text;
  bool ok;
};

class ManifestParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ManifestParse, AcceptsOnlyWellFormedAndSafeManifests) {
  std::string why;
  auto m = Manifest::parse(GetParam().text, &why);
  EXPECT_EQ(m.has_value(), GetParam().ok) << why;
  // A refusal has to give its reason in `why`, which the check above also prints when the outcome
  // is not the expected one.
  if (!GetParam().ok) {
    EXPECT_FALSE(why.empty());
  }
}

// Each bad row breaks one rule. The size bound is 1 GiB: 1073741824 passes, one more is refused,
// and sizes inside an archive's contents obey it too. A key of exactly 32 characters is refused
// because no path is left once the digest is cut off. "src/x" clashes with "src/x/y", since one
// name cannot be both file and folder, while "src/x.txt" and "src/xy/z" only share leading letters
// and pass. In md5UpperCase the key's digest differs from the md5 field, and the parser still
// accepts it.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestParse,
    ::testing::Values(
        ParseCase{"placeholder", R"({"version" : "0.0.9"})", true},
        ParseCase{"plain",
                  R"({"version":"1","assets":{"src/a.cat)" + kA + R"(":)" + entry(kA) + "}}", true},
        ParseCase{"notJson", "<html>502 Bad Gateway</html>", false},
        ParseCase{"array", "[1,2]", false}, ParseCase{"noVersion", R"({"assets":{}})", false},
        ParseCase{"numberVersion", R"({"version":1})", false},
        ParseCase{"assetsArray", R"({"version":"1","assets":[]})", false},
        ParseCase{"noMd5", R"({"version":"1","assets":{"a)" + kA + R"(":{}}})", false},
        ParseCase{"keyOnlyDigest",
                  R"({"version":"1","assets":{")" + kA + R"(":)" + entry(kA) + "}}", false},
        ParseCase{"keyShorterThanDigest", R"({"version":"1","assets":{"abc":)" + entry(kA) + "}}",
                  false},
        ParseCase{"absolute",
                  R"({"version":"1","assets":{"/etc/passwd)" + kA + R"(":)" + entry(kA) + "}}",
                  false},
        ParseCase{"dotdot",
                  R"({"version":"1","assets":{"src/../../x)" + kA + R"(":)" + entry(kA) + "}}",
                  false},
        ParseCase{"backslash",
                  R"({"version":"1","assets":{"src\\x)" + kA + R"(":)" + entry(kA) + "}}", false},
        ParseCase{"dotComponent",
                  R"({"version":"1","assets":{"./x)" + kA + R"(":)" + entry(kA) + "}}", false},
        ParseCase{"emptyComponent",
                  R"({"version":"1","assets":{"a//x)" + kA + R"(":)" + entry(kA) + "}}", false},
        ParseCase{"md5IsAPath",
                  R"({"version":"1","assets":{"a)" + kA + R"(":{"md5":"../../../../etc/passwd"}}})",
                  false},
        ParseCase{"md5TooShort",
                  R"({"version":"1","assets":{"a)" + kA + R"(":)" + entry(kA.substr(1)) + "}}",
                  false},
        ParseCase{"md5NotHex",
                  R"({"version":"1","assets":{"a)" + kA + R"(":)" + entry(std::string(32, 'g')) +
                      "}}",
                  false},
        ParseCase{"md5UpperCase",
                  R"({"version":"1","assets":{"a)" + kA + R"(":)" +
                      entry("0123456789ABCDEF0123456789ABCDEF") + "}}",
                  true},
        ParseCase{"sizeAtTheBound",
                  R"({"version":"1","assets":{"a)" + kA + R"(":{"md5":")" + kA +
                      R"(","size":1073741824}}})",
                  true},
        ParseCase{"sizeOverTheBound",
                  R"({"version":"1","assets":{"a)" + kA + R"(":{"md5":")" + kA +
                      R"(","size":1073741825}}})",
                  false},
        ParseCase{"sizeHuge",
                  R"({"version":"1","assets":{"a)" + kA + R"(":{"md5":")" + kA +
                      R"(","size":9223372036854775807}}})",
                  false},
        ParseCase{"sizeNegative",
                  R"({"version":"1","assets":{"a)" + kA + R"(":{"md5":")" + kA +
                      R"(","size":-5}}})",
                  false},
        ParseCase{"sizeText",
                  R"({"version":"1","assets":{"a)" + kA + R"(":{"md5":")" + kA +
                      R"(","size":"12"}}})",
                  false},
        ParseCase{"sizeFraction",
                  R"({"version":"1","assets":{"a)" + kA + R"(":{"md5":")" + kA +
                      R"(","size":1.5}}})",
                  false},
        ParseCase{"sizeInsideArchiveOverTheBound",
                  R"({"version":"1","assets":{"m.zip)" + kA + R"(":{"md5":")" + kA +
                      R"(","compressed":true,"contents":{"x)" + kB + R"(":{"md5":")" + kB +
                      R"(","size":4294967296}}}}})",
                  false},
        ParseCase{"fileAndFolderOfTheSameName",
                  R"({"version":"1","assets":{"src/x)" + kA + R"(":)" + entry(kA) + R"(,"src/x/y)" +
                      kB + R"(":)" + entry(kB) + "}}",
                  false},
        ParseCase{"siblingsSharingAPrefix",
                  R"({"version":"1","assets":{"src/x)" + kA + R"(":)" + entry(kA) +
                      R"(,"src/x.txt)" + kB + R"(":)" + entry(kB) + R"(,"src/xy/z)" + kC + R"(":)" +
                      entry(kC) + "}}",
                  true},
        ParseCase{"unsafeInsideArchive",
                  R"({"version":"1","assets":{"m.zip)" + kA + R"(":{"md5":")" + kA +
                      R"(","compressed":true,"contents":{"../x)" + kB + R"(":)" + entry(kB) +
                      "}}}}",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Goes through JSON text so that the result obeys the parser's rules. The parse result is
// dereferenced unchecked, so callers must pass paths and digests the parser accepts. For example
// {"a", kA} becomes the key "a" plus 32 times 'a', with size 10.
Manifest make(const std::string& version,
              const std::vector<std::pair<std::string, std::string>>& files) {
  nlohmann::json j = {{"version", version}, {"assets", nlohmann::json::object()}};
  for (const auto& [path, md5] : files) j["assets"][path + md5] = {{"md5", md5}, {"size", 10}};
  return *Manifest::parse(j.dump());
}

// A manifest with only a version lists no assets, so both remote files count as missing, and with
// no local files nothing can be obsolete.
TEST(ManifestDiff, PlaceholderFetchesEverything) {
  auto local = *Manifest::parse(R"({"version" : "0.0.9"})");
  auto remote = make("1.0.1", {{"a", kA}, {"b", kB}});
  auto d = diffManifests(local, remote);
  EXPECT_FALSE(d.upToDate);
  EXPECT_EQ(d.fetch.size(), 2u);
  EXPECT_TRUE(d.obsolete.empty());
}

TEST(ManifestDiff, SameManifestIsUpToDate) {
  auto m = make("1.0.1", {{"a", kA}, {"b", kB}});
  auto d = diffManifests(m, m);
  EXPECT_TRUE(d.upToDate);
  EXPECT_TRUE(d.fetch.empty());
}

// Files are compared by key, digest included. "a" has the same key on both sides and is left
// alone; "b" goes from kB to kC, so its new key is fetched. The old "b" is not obsolete, because
// the new file takes the same path and deleting it would remove the update. Only "old" has no
// remote file at its path.
TEST(ManifestDiff, ChangedAndRemovedFiles) {
  auto local = make("1.0.1", {{"a", kA}, {"b", kB}, {"old", kC}});
  auto remote = make("1.0.2", {{"a", kA}, {"b", kC}});
  auto d = diffManifests(local, remote);
  EXPECT_EQ(d.fetch, std::vector<std::string>{"b" + kC});
  EXPECT_EQ(d.obsolete, std::vector<std::string>{"old"});
}

// Equal version strings must not settle the matter; the asset lists decide. Otherwise a file
// dropped from the local manifest would never be fetched again.
TEST(ManifestDiff, CutDownManifestWithServersVersionStillFetchesTheDroppedFile) {
  // The digest check removed "b" and wrote version "1.0.0"; the server is at "1.0.0" too.
  auto local = make("1.0.0", {{"a", kA}});
  auto remote = make("1.0.0", {{"a", kA}, {"b", kB}});
  auto d = diffManifests(local, remote);
  EXPECT_FALSE(d.upToDate);
  EXPECT_EQ(d.fetch, std::vector<std::string>{"b" + kB});
}

TEST(ManifestDiff, ArchiveIsFetchedOnlyWhenWhatItHoldsIsMissing) {
  nlohmann::json first = {
      {"version", "1.0.1"},
      {"assets",
       {{"m.zip" + kC,
         {{"md5", kC}, {"compressed", true}, {"contents", {{"a" + kA, {{"md5", kA}}}}}}}}}};
  auto remote = *Manifest::parse(first.dump());
  // The archive counts as one fetch however many files it holds.
  EXPECT_EQ(diffManifests(*Manifest::parse(R"({"version":"0.0.9"})"), remote).fetch.size(), 1u);
  // After unpacking the stored manifest lists the archive's files, not the archive.
  auto stored = *Manifest::parse(remote.storedText());
  // The stored text has to list "a" under its own key, because the comparison with the archive's
  // contents and with a later per-file manifest both look for that key.
  EXPECT_EQ(stored.assets().count("a" + kA), 1u);
  EXPECT_EQ(stored.assets().count("m.zip" + kC), 0u);
  EXPECT_TRUE(diffManifests(stored, remote).upToDate);
  // The second phase of the same pack then has nothing to fetch.
  EXPECT_TRUE(diffManifests(stored, make("1.0.1", {{"a", kA}})).upToDate);
}

// The last 32 characters are cut off without a look at the path. The digest alone leaves an empty
// path and "short" cannot hold a digest, so both give no value.
TEST(AssetPaths, StoredPathDropsTheDigest) {
  EXPECT_EQ(storedPathOf("src/a.cat" + kA), "src/a.cat");
  EXPECT_FALSE(storedPathOf(kA).has_value());
  EXPECT_FALSE(storedPathOf("short").has_value());
}

}  // namespace
}  // namespace lk::assets
