#pragma once
// Hot-update manifests: the JSON documents that say which files make a module.
//
// A manifest is a JSON object with `version` (text) and `assets` (object). Each asset key is
// the file's path relative to the module's storage folder followed by the 32 hexadecimal
// digits of the file's MD5; its entry has `md5`, and may have `size` (bytes), `compressed`
// (the asset is an archive to unpack into the storage folder) and, for an archive,
// `contents` (the entries of the files it holds, in the same form). Other members are kept
// as they are. docs/hotupdate.md describes the files a server serves.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lk::assets {

// Length of the digest suffix of every asset key.
inline constexpr size_t kDigestSuffixLength = 32;
// The largest file a manifest may list, an archive or a file inside one. A manifest that
// lists more is refused; a body or an archive entry that grows past it is cut off.
inline constexpr int64_t kMaxAssetBytes = int64_t{1} << 30;

struct AssetEntry {
  std::string md5;
  int64_t size = -1;  // -1 when the manifest does not say
  bool compressed = false;
  std::map<std::string, AssetEntry> contents;  // archives only
  nlohmann::json raw;                          // the entry as the manifest gave it

  bool sameContent(const AssetEntry& o) const { return md5 == o.md5; }
};

using AssetMap = std::map<std::string, AssetEntry>;

class Manifest {
 public:
  // Decodes and checks a manifest. Fails, with a reason in `error`, on text that is not a JSON
  // object, a missing or non-text `version`, an `assets` member that is not an object, an
  // entry whose `md5` is not 32 hexadecimal digits, a `size` that is not a whole number from
  // 0 to kMaxAssetBytes, an asset key whose path is not a safe relative path, or two stored
  // paths of which one would be a folder of the other. A manifest without `assets` (the
  // local placeholder) lists nothing.
  static std::optional<Manifest> parse(std::string_view text, std::string* error = nullptr);

  const std::string& version() const { return version_; }
  const AssetMap& assets() const { return assets_; }

  // The files this manifest puts into the storage folder: every plain asset, and the
  // contents of every archive in place of the archive itself.
  AssetMap storedAssets() const;

  // The manifest to keep in the storage folder once this one is installed: the same members,
  // with `assets` replaced by `storedAssets()`.
  std::string storedText() const;

  // The JSON of the whole manifest.
  const nlohmann::json& json() const { return json_; }

 private:
  std::string version_;
  AssetMap assets_;
  nlohmann::json json_;
};

// The path an asset is stored under: its key without the digest suffix. Nothing when the key
// is not longer than the suffix or the path is not a safe relative path.
std::optional<std::string> storedPathOf(std::string_view key);

// 32 hexadecimal digits, in either letter case.
bool isMd5Hex(std::string_view s);

// A path that stays inside the folder it is taken relative to: not empty, not absolute, no
// backslash, no NUL, no empty, "." or ".." component.
bool isSafeAssetPath(std::string_view path);

// What an update from `local` to `remote` has to do.
struct ManifestDiff {
  bool upToDate = false;              // same version and nothing to fetch
  std::vector<std::string> fetch;     // keys of `remote.assets()` to download
  std::vector<std::string> obsolete;  // stored paths that `remote` no longer lists
};

// An asset is fetched when the local stored files lack its key or hold it with another MD5; an
// archive is fetched when any file it holds is so (or, without a `contents` list, whenever the
// versions differ). The decision never rests on the version alone: a local manifest that the
// digest check cut down may carry the server's version and still lack files.
ManifestDiff diffManifests(const Manifest& local, const Manifest& remote);

}  // namespace lk::assets
