#include "platform/assets/ArchiveUnpacker.h"

#include <sys/stat.h>
#include <zip.h>

#include <map>
#include <memory>

#include "platform/assets/AssetFiles.h"

namespace lk::assets {

namespace {

struct ZipClose {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

UnpackResult failed(std::string why) { return UnpackResult{false, std::move(why)}; }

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

  // Stored path -> expected MD5; each must be met exactly once.
  std::map<std::string, std::string> expected;
  for (const auto& [key, e] : contents) expected[*storedPathOf(key)] = e.md5;

  const std::string dest = withSlash(destDir);
  zip_int64_t n = zip_get_num_entries(z.get(), 0);
  std::unique_ptr<char[]> buf(new char[1 << 16]);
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
    if (it->second.empty()) return failed("entry twice in the archive: " + name);
    if (crossesSymlink(dest, name)) return failed("entry crosses a symbolic link: " + name);

    std::unique_ptr<zip_file_t, ZipFileClose> f(zip_fopen_index(z.get(), idx, 0));
    if (!f) return failed("cannot read entry " + name);
    std::string data;
    for (;;) {
      zip_int64_t got = zip_fread(f.get(), buf.get(), 1 << 16);
      if (got < 0) return failed("damaged entry " + name);
      if (got == 0) break;
      data.append(buf.get(), static_cast<size_t>(got));
    }
    const std::string digest = md5OfBytes(data);
    if (digest != it->second) return failed("digest differs for entry " + name);
    if (!writeWholeFile(dest + name, data)) return failed("cannot write " + dest + name);
    it->second.clear();
  }
  for (const auto& [path, md5] : expected)
    if (!md5.empty()) return failed("archive lacks " + path);
  return UnpackResult{true, {}};
}

}  // namespace lk::assets
