// The pack tool's trees, their signatures, and the unpacking of good and hostile archives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>

#include "HotUpdateSupport.h"
#include "pack/lib/PackTree.h"
#include "platform/assets/ArchiveUnpacker.h"
#include "platform/assets/AssetFiles.h"
#include "platform/assets/Manifest.h"
#include "platform/assets/ManifestSignature.h"

namespace lk {
namespace {

using namespace lk::assets;
using test::readText;
using test::TempDir;
using test::writeText;

// Packs a three-file package and reads the tree back through the manifest parser, the unpacker and
// the signature check, then gives the unpacker archives built by hand with libzip. PackTest writes
// the package afresh for each test and options() points the tool at it; the archive tests use
// temporary folders of their own. Both halves rest on the same contract: unpackArchive gets a map
// from path-plus-md5 keys to entries, and the archive has to agree with it.
class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeText(tmp / "pkg/src/main.cat", "catalogue main\n");
    writeText(tmp / "pkg/src/res/logo.png", std::string(5000, '\x7f'));
    writeText(tmp / "pkg/readme.txt", "hello");
  }
  // Gives a fresh copy at each call, so a test can change one field without touching another pack.
  // No signing key is set, so the tree is unsigned unless the test adds one.
  pack::PackOptions options() {
    pack::PackOptions o;
    o.source = tmp / "pkg";
    o.out = tmp / "tree";
    o.module = "hall";
    o.version = "1.0.3";
    o.baseUrl = "http://127.0.0.1:1/hot";
    return o;
  }
  TempDir tmp;
};

// The tool writes two folders from one package: "hall" serves every file by itself, and
// "first_hall" serves one archive of the same files. Both have to describe the same content, or a
// client that unpacked the archive would fetch files again in the second phase.
TEST_F(PackTest, TreeHoldsBothPhasesWithDigestNamedFiles) {
  auto r = pack::packModule(options());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.files, 3u);

  auto project = Manifest::parse(readText(tmp / "tree/hall/project.manifest"));
  ASSERT_TRUE(project);
  EXPECT_EQ(project->version(), "1.0.3");
  ASSERT_EQ(project->assets().size(), 3u);
  for (const auto& [key, e] : project->assets()) {
    // Served under the key, holding the file whose digest the key ends with.
    EXPECT_EQ(key.substr(key.size() - 32), e.md5);
    EXPECT_EQ(md5OfFile(tmp / ("tree/hall/assets/" + key)), e.md5) << key;
  }
  auto version = nlohmann::json::parse(readText(tmp / "tree/hall/version.manifest"));
  EXPECT_EQ(version["version"], "1.0.3");
  // The URL is the base URL, the module and the manifest's name joined with slashes; the base in
  // options() has no slash at its end.
  EXPECT_EQ(version["remoteManifestUrl"], "http://127.0.0.1:1/hot/hall/project.manifest");

  auto first = Manifest::parse(readText(tmp / "tree/first_hall/project.manifest"));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->assets().size(), 1u);
  const auto& [zipKey, zip] = *first->assets().begin();
  EXPECT_EQ(zipKey, r.archiveKey);
  EXPECT_TRUE(zip.compressed);
  EXPECT_EQ(md5OfFile(tmp / ("tree/first_hall/assets/" + zipKey)), zip.md5);
  // The archive's entry lists the same files as the incremental manifest.
  EXPECT_EQ(zip.contents.size(), project->assets().size());
  for (const auto& [key, e] : project->assets()) EXPECT_EQ(zip.contents.count(key), 1u) << key;

  // Unpacking gives the package's files under their paths.
  ASSERT_TRUE(
      unpackArchive(tmp / ("tree/first_hall/assets/" + zipKey), tmp / "out", zip.contents).ok);
  EXPECT_EQ(readText(tmp / "out/src/main.cat"), "catalogue main\n");
  EXPECT_EQ(readText(tmp / "out/src/res/logo.png"), std::string(5000, '\x7f'));
  // The options held no key, so no signature file may appear.
  EXPECT_FALSE(std::filesystem::exists(tmp / "tree/hall/project.manifest.sig"));
}

TEST_F(PackTest, SignedManifestsVerifyOnlyWithTheirKey) {
  std::string error;
  auto key = generateSigningKey(tmp / "key.pem", &error);
  ASSERT_TRUE(key) << error;
  struct stat st;
  ASSERT_EQ(::stat((tmp / "key.pem").c_str(), &st), 0);
  // The mask keeps the group and other bits: mode 0600 gives 0, while 0640 would give 040 and
  // fail.
  EXPECT_EQ(st.st_mode & 077, 0u) << "private key readable by others";
  // Loading the file again shows that what was saved is the same key pair, not merely a readable
  // file.
  auto loaded = loadSigningKey(tmp / "key.pem", &error);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->publicBase64, key->publicBase64);
  EXPECT_TRUE(isValidPublicKey(key->publicBase64));

  auto o = options();
  o.key = key;
  ASSERT_TRUE(pack::packModule(o).ok);
  for (const char* folder : {"tree/hall/", "tree/first_hall/"}) {
    const std::string manifest = readText(tmp / (std::string(folder) + "project.manifest"));
    const std::string sig = readText(tmp / (std::string(folder) + "project.manifest.sig"));
    EXPECT_TRUE(verifyManifestSignature(manifest, sig, key->publicBase64)) << folder;
    // One byte changed, another key, a damaged signature: all refused.
    std::string tampered = manifest;
    // Flipping the lowest bit always changes the byte and keeps the length, so the refusal cannot
    // come from a different size.
    tampered[tampered.size() / 2] ^= 1;
    EXPECT_FALSE(verifyManifestSignature(tampered, sig, key->publicBase64));
    auto other = generateSigningKey(tmp / "other.pem", &error);
    EXPECT_FALSE(verifyManifestSignature(manifest, sig, other->publicBase64));
    EXPECT_FALSE(verifyManifestSignature(manifest, "", key->publicBase64));
    EXPECT_FALSE(verifyManifestSignature(manifest, "not base64!", key->publicBase64));
    EXPECT_FALSE(verifyManifestSignature(manifest, sig, "AAAA"));
  }
}

TEST_F(PackTest, RefusesLinksAndUnusableNames) {
  ASSERT_EQ(::symlink("/etc/passwd", (tmp / "pkg/src/link").c_str()), 0);
  auto r = pack::packModule(options());
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("symbolic link"), std::string::npos) << r.error;
  ::unlink((tmp / "pkg/src/link").c_str());
  auto o = options();
  // The link is gone by now, so only the module's name can cause this refusal. The name becomes a
  // folder below `out`, and "../x" would lead out of it.
  o.module = "../x";
  EXPECT_FALSE(pack::packModule(o).ok);
}

// Hostile archives: each is refused and writes nothing outside the destination.
struct ZipEntry {
  std::string name;
  std::string data;
  // Marks the entry as a Unix symbolic link, whose `data` is then the link's target.
  bool symlink = false;
};
struct HostileCase {
  const char* name;
  std::vector<ZipEntry> entries;
  std::vector<std::string> listed;  // paths the manifest entry lists (with the data's digest)
};

// libzip does not copy the buffers and reads them only in zip_close, so `entries` must live until
// then. A failed ASSERT leaves only this helper; the calling test goes on.
void makeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW);
    ASSERT_GE(idx, 0) << e.name;
    // The Unix mode sits in the upper 16 bits of the attributes: S_IFLNK | 0777 is 0xA1FF, stored
    // as 0xA1FF0000.
    if (e.symlink)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  ASSERT_EQ(zip_close(z), 0);
}

class HostileArchive : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileArchive, IsRefusedAndWritesNothingOutside) {
  TempDir tmp;
  const auto& c = GetParam();
  makeZip(tmp / "a.zip", c.entries);
  AssetMap contents;
  for (const auto& p : c.listed) {
    std::string data = "good";
    // A listed path found in the archive gets the digest of its real data. One that is not there,
    // such as b.txt in missingFile, keeps the digest of "good".
    for (const auto& e : c.entries)
      if (e.name == p) data = e.data;
    contents[p + md5OfBytes(data)] = AssetEntry{md5OfBytes(data), -1, false, {}, {}};
  }
  assets::makeFolders(tmp / "dest");
  auto r = unpackArchive(tmp / "a.zip", tmp / "dest", contents);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  // "../evil" taken from `dest` would land here. The absolute path below lies outside the
  // temporary folder, so a file left there by anything else would fail the check too.
  EXPECT_FALSE(std::filesystem::exists(tmp / "evil"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/lk-evil-absolute"));
}

// The symlink row lists its entry with the right digest, which leaves the entry's type as the
// reason to refuse it. The unlisted and missingFile rows cover both directions: a file the
// manifest does not name, and a named file the archive lacks.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileArchive,
    ::testing::Values(HostileCase{"dotdot", {{"../evil", "x"}}, {}},
                      HostileCase{"absolute", {{"/tmp/lk-evil-absolute", "x"}}, {}},
                      HostileCase{"backslash", {{"..\\evil", "x"}}, {}},
                      HostileCase{"symlink", {{"link", "/etc/passwd", true}}, {"link"}},
                      HostileCase{"unlisted", {{"a.txt", "a"}, {"extra.txt", "b"}}, {"a.txt"}},
                      HostileCase{"digestDiffers", {{"a.txt", "a"}}, {"b.txt"}},
                      HostileCase{"missingFile", {{"a.txt", "a"}}, {"a.txt", "b.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A zip keeps its directory at the end, so the first half alone has none. The whole archive then
// unpacks into the same `dest`, which shows that the failed try leaves nothing in the way.
TEST(ArchiveUnpacker, DamagedArchiveFails) {
  TempDir tmp;
  makeZip(tmp / "a.zip", {{"a.txt", std::string(100000, 'q')}});
  auto data = readWholeFile(tmp / "a.zip");
  ASSERT_TRUE(data);
  writeText(tmp / "cut.zip", data->substr(0, data->size() / 2));
  AssetMap contents;
  const std::string md5 = md5OfBytes(std::string(100000, 'q'));
  contents["a.txt" + md5] = AssetEntry{md5, -1, false, {}, {}};
  EXPECT_FALSE(unpackArchive(tmp / "cut.zip", tmp / "dest", contents).ok);
  EXPECT_TRUE(unpackArchive(tmp / "a.zip", tmp / "dest", contents).ok);
  // Starts with the signature of a zip entry, so looking at the first bytes alone is not enough to
  // refuse it.
  writeText(tmp / "junk.zip", "PK\x03\x04 not really");
  EXPECT_FALSE(unpackArchive(tmp / "junk.zip", tmp / "dest", contents).ok);
}

// The entry's name is harmless and its digest matches; only the link already in `dest` leads
// outside. Checking names in the archive is therefore not enough: the folders on disk count as
// well.
TEST(ArchiveUnpacker, EntryThroughALinkInTheDestinationIsRefused) {
  TempDir tmp;
  assets::makeFolders(tmp / "dest");
  assets::makeFolders(tmp / "elsewhere");
  ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / "dest/sub").c_str()), 0);
  makeZip(tmp / "a.zip", {{"sub/a.txt", "a"}});
  AssetMap contents;
  contents["sub/a.txt" + md5OfBytes("a")] = AssetEntry{md5OfBytes("a"), -1, false, {}, {}};
  EXPECT_FALSE(unpackArchive(tmp / "a.zip", tmp / "dest", contents).ok);
  EXPECT_FALSE(std::filesystem::exists(tmp / "elsewhere/a.txt"));
}

}  // namespace
}  // namespace lk
