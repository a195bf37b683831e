#include "platform/assets/ArchiveUnpacker.h"

#include <sys/stat.h>
#include <zip.h>

#include <map>
#include <memory>

#include "platform/assets/AssetFiles.h"
#include "platform/fs/Md5.h"

namespace lk::assets {

namespace {

// zip_discard frees the handle without writing anything back, which suits an archive that is only
// read.
struct ZipClose {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

UnpackResult failed(std::string why) { return UnpackResult{false, std::move(why)}; }

// For entries made on Unix the upper 16 bits of the attributes hold the file mode: 0xA1FF0000
// gives 0xA1FF, whose type bits 0xA000 are S_IFLNK.
bool isSymlinkEntry(zip_t* z, zip_uint64_t i) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(z, i, 0, &opsys, &attr) != 0) return false;
  if (opsys != ZIP_OPSYS_UNIX) return false;
  return ((attr >> 16) & S_IFMT) == S_IFLNK;
}

}  // namespace

UnpackResult unpackArchive(const std::string& zipPath, const std::string& destDir,
                           const AssetMap& contents) {
  int err = 0;
  std::unique_ptr<zip_t, ZipClose> z(zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!z)
    return failed("cannot open archive " + zipPath + " (libzip error " + std::to_string(err) + ")");

  // Stored path -> what the manifest lists; each must be met exactly once.
  struct Listed {
    std::string md5;  // cleared once the entry was unpacked
    int64_t size;
  };
  std::map<std::string, Listed> expected;
  for (const auto& [key, e] : contents) expected[*storedPathOf(key)] = Listed{e.md5, e.size};

  const std::string dest = withSlash(destDir);
  zip_int64_t n = zip_get_num_entries(z.get(), 0);
  constexpr zip_uint64_t kChunk = 1 << 16;
  std::unique_ptr<char[]> buf(new char[kChunk]);
  for (zip_int64_t i = 0; i < n; ++i) {
    const auto idx = static_cast<zip_uint64_t>(i);
    const char* rawName = zip_get_name(z.get(), idx, ZIP_FL_ENC_RAW);
    if (!rawName) return failed("unreadable entry name");
    std::string name(rawName);
    if (isSymlinkEntry(z.get(), idx)) return failed("symbolic link entry refused: " + name);
    if (!name.empty() && name.back() == '/') {
      name.pop_back();
      if (!isSafeAssetPath(name)) return failed("unsafe entry refused: " + name);
      continue;
    }
    if (!isSafeAssetPath(name)) return failed("unsafe entry refused: " + name);
    auto it = expected.find(name);
    if (it == expected.end()) return failed("entry not in the manifest: " + name);
    if (it->second.md5.empty()) return failed("entry twice in the archive: " + name);
    if (crossesSymlink(dest, name)) return failed("entry crosses a symbolic link: " + name);

    // The entry may hold no more than its manifest lists, and never more than the bound of
    // any asset: an archive that claims more is refused before a byte is inflated, one whose
    // data grows past it is cut off there.
    const int64_t limit = it->second.size >= 0 ? it->second.size : kMaxAssetBytes;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), idx, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size > static_cast<zip_uint64_t>(limit))
      return failed("entry " + name + " holds " + std::to_string(st.size) +
                    " bytes, more than the " + std::to_string(limit) + " listed");
    std::unique_ptr<zip_file_t, ZipFileClose> f(zip_fopen_index(z.get(), idx, 0));
    if (!f) return failed("cannot read entry " + name);
    FileSink out;
    auto cannotWrite = [&] {
      return failed("cannot write " + dest + name + ": " + describeWriteError(out.error()));
    };
    if (!out.open(dest + name)) return cannotWrite();
    Md5Digest digest;
    int64_t total = 0;
    for (;;) {
      zip_int64_t got = zip_fread(f.get(), buf.get(), kChunk);
      if (got < 0) return failed("damaged entry " + name);
      if (got == 0) break;
      total += got;
      if (total > limit)
        return failed("entry " + name + " grows past the " + std::to_string(limit) +
                      " bytes listed");
      const std::string_view piece(buf.get(), static_cast<size_t>(got));
      digest.update(piece);
      if (!out.write(piece)) return cannotWrite();
    }
    if (digest.finishHex() != it->second.md5) return failed("digest differs for entry " + name);
    if (!out.close()) return cannotWrite();
    it->second.md5.clear();
  }
  for (const auto& [path, listed] : expected)
    if (!listed.md5.empty()) return failed("archive lacks " + path);
  return UnpackResult{true, {}};
}

}  // namespace lk::assets
