// Unpacking a module archive: each entry streamed to disk against the size and digest its
// manifest lists, and a zip bomb (a 3 MB archive holding a 3 GB entry) refused at once or
// cut off at the listed size.
#include "platform/assets/ArchiveUnpacker.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "HotUpdateSupport.h"
#include "platform/fs/Md5.h"

namespace lk::assets {
namespace {

namespace fs = std::filesystem;

void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// A zip of one deflated entry holding `mib` MiB of zeros, whose headers declare
// `declaredSize` bytes (the truth, or a lie). The deflate stream is one compressed MiB
// repeated: after a full flush a block refers to nothing before it, so copies chain.
std::string zipBomb(const std::string& name, uint32_t mib, uint32_t declaredSize) {
  const std::string zeros(1 << 20, '\0');
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string block(1 << 16, '\0'), tail(64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  zs.avail_in = static_cast<uInt>(zeros.size());
  zs.next_out = reinterpret_cast<Bytef*>(block.data());
  zs.avail_out = static_cast<uInt>(block.size());
  EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
  block.resize(block.size() - zs.avail_out);
  zs.next_out = reinterpret_cast<Bytef*>(tail.data());
  zs.avail_out = static_cast<uInt>(tail.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  tail.resize(tail.size() - zs.avail_out);
  deflateEnd(&zs);

  std::string data;
  data.reserve(block.size() * mib + tail.size());
  for (uint32_t i = 0; i < mib; ++i) data += block;
  data += tail;
  const uLong crcMib = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), 1 << 20);
  uLong crc = 0;
  for (uint32_t i = 0; i < mib; ++i) crc = crc32_combine(crc, crcMib, 1 << 20);

  std::string zip;
  auto header = [&](bool central) {
    put32(zip, central ? 0x02014b50 : 0x04034b50);
    if (central) put16(zip, (3 << 8) | 20);  // made on Unix
    put16(zip, 20);                          // version needed
    put16(zip, 0);                           // flags
    put16(zip, 8);                           // deflated
    put16(zip, 0);                           // time
    put16(zip, 0x21);                        // 1980-01-01
    put32(zip, static_cast<uint32_t>(crc));
    put32(zip, static_cast<uint32_t>(data.size()));
    put32(zip, declaredSize);
    put16(zip, static_cast<uint32_t>(name.size()));
    put16(zip, 0);  // extra
    if (central) {
      put16(zip, 0);                  // comment
      put16(zip, 0);                  // disk
      put16(zip, 0);                  // internal attributes
      put32(zip, (0100644u) << 16);   // a regular file
      put32(zip, 0);                  // offset of the local header
    }
    zip += name;
  };
  header(false);
  zip += data;
  const auto cdOffset = static_cast<uint32_t>(zip.size());
  header(true);
  const auto cdSize = static_cast<uint32_t>(zip.size()) - cdOffset;
  put32(zip, 0x06054b50);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, 1);
  put16(zip, 1);
  put32(zip, cdSize);
  put32(zip, cdOffset);
  put16(zip, 0);
  return zip;
}

AssetMap listing(const std::string& path, const std::string& md5, int64_t size) {
  AssetMap m;
  AssetEntry e;
  e.md5 = md5;
  e.size = size;
  m.emplace(path + md5, e);
  return m;
}

class ArchiveUnpackerTest : public ::testing::Test {
 protected:
  test::TempDir tmp;
};

TEST_F(ArchiveUnpackerTest, ZipBombIsRefusedWithoutInflatingIt) {
  constexpr uint32_t kThreeGiB = 3u << 30;
  const std::string real = "real content of the file";
  struct Case {
    const char* name;
    uint32_t declared;       // what the archive's headers claim
    int64_t listed;          // what the manifest lists
    const char* why;
  } cases[] = {
      // Honest headers: the claim alone is refused.
      {"claims more than listed", kThreeGiB, static_cast<int64_t>(real.size()),
       "holds 3221225472 bytes, more than the 24 listed"},
      {"claims more than any asset", kThreeGiB, -1, "more than the 1073741824 listed"},
      // Lying headers: the data is cut off where it passes the listed size.
      {"lies about its size", static_cast<uint32_t>(real.size()),
       static_cast<int64_t>(real.size()), "grows past the 24 bytes listed"},
  };
  const std::string archive = tmp / "bomb.zip";
  ASSERT_TRUE(writeWholeFile(archive, zipBomb("src/big.bin", 3072, kThreeGiB)));
  ASSERT_LT(fs::file_size(archive), 4u << 20);
  for (const auto& c : cases) {
    ASSERT_TRUE(writeWholeFile(archive, zipBomb("src/big.bin", 3072, c.declared)));
    auto r = unpackArchive(archive, tmp / "out", listing("src/big.bin", md5Hex(real), c.listed));
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.error.find(c.why), std::string::npos) << c.name << ": " << r.error;
    // Nothing of the entry stays behind.
    EXPECT_FALSE(fs::exists(tmp / "out/src/big.bin")) << c.name;
  }
}

TEST_F(ArchiveUnpackerTest, EntriesAreStreamedAndCheckedAgainstTheirListing) {
  // A real archive entry of 5 MiB of zeros, as listed: unpacked whole.
  const std::string archive = tmp / "five.zip";
  const std::string five(5u << 20, '\0');
  ASSERT_TRUE(writeWholeFile(archive, zipBomb("a/five.bin", 5, 5u << 20)));
  auto ok = unpackArchive(archive, tmp / "out", listing("a/five.bin", md5Hex(five), 5 << 20));
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(md5OfFile(tmp / "out/a/five.bin"), md5Hex(five));
  // The same entry with another digest, or listed one byte shorter: refused, nothing left.
  removePath(tmp / "out");
  auto bad = unpackArchive(archive, tmp / "out", listing("a/five.bin", md5Hex("x"), 5 << 20));
  EXPECT_EQ(bad.error, "digest differs for entry a/five.bin");
  auto shorter =
      unpackArchive(archive, tmp / "out", listing("a/five.bin", md5Hex(five), (5 << 20) - 1));
  EXPECT_NE(shorter.error.find("more than the 5242879 listed"), std::string::npos)
      << shorter.error;
  EXPECT_FALSE(fs::exists(tmp / "out/a/five.bin"));
}

}  // namespace
}  // namespace lk::assets
