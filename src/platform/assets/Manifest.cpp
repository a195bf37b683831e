/*
 * Turns manifest text into a checked Manifest and works out what separates two of them. Parsing
 * stops at the first bad entry and returns nothing, so a Manifest that comes out of it holds only
 * keys with a valid stored path, inside archives too; the later code relies on this when it
 * dereferences storedPathOf without a test. The flattened view from storedAssets feeds both the
 * text kept on disk and the diff, which compares files rather than archives.
 */
#include "platform/assets/Manifest.h"

#include "platform/JsonDecode.h"
#include "platform/fs/FileUtils.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace lk::assets {

namespace {

// Returns false so that a check can report and leave in one statement; a null `error` just drops
// the reason.
bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Calls itself for the files of an archive, with `depth` 1, where a further `contents` is refused.
// On failure `out` may be half filled, so callers must discard it.
bool parseEntry(const std::string& key, const nlohmann::json& j, AssetEntry& out,
                std::string* error, int depth) {
  if (!storedPathOf(key)) return fail(error, "unsafe asset key: " + key);
  if (!j.is_object()) return fail(error, "asset entry is not an object: " + key);
  auto md5 = j.find("md5");
  if (md5 == j.end() || !md5->is_string()) return fail(error, "asset without md5: " + key);
  out.md5 = md5->get<std::string>();
  if (!isMd5Hex(out.md5)) return fail(error, "md5 is not 32 hexadecimal digits: " + key);
  // Digests are compared in lower case, whatever case the manifest was written in.
  for (auto& c : out.md5) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // An absent or null size leaves -1, meaning unknown.
  if (auto s = j.find("size"); s != j.end() && !s->is_null()) {
    // The size bounds the download, the unpacking and the time-out: a value out of range
    // would unbind all three.
    if (s->is_number_unsigned() && s->get<uint64_t>() <= static_cast<uint64_t>(kMaxAssetBytes))
      out.size = s->get<int64_t>();
    else if (s->is_number_integer() && s->get<int64_t>() >= 0 && s->get<int64_t>() <= kMaxAssetBytes)
      out.size = s->get<int64_t>();
    else
      return fail(error, "size out of range (0 to " + std::to_string(kMaxAssetBytes) + "): " + key);
  }
  if (auto c = j.find("compressed"); c != j.end() && c->is_boolean())
    out.compressed = c->get<bool>();
  // The copy keeps members not decoded here and the digest in its original letter case; storedText
  // writes it back.
  out.raw = j;
  if (auto c = j.find("contents"); c != j.end()) {
    // An archive lists the files it holds; an archive inside an archive is not a thing.
    if (!c->is_object() || depth > 0) return fail(error, "bad contents of " + key);
    for (auto it = c->begin(); it != c->end(); ++it) {
      AssetEntry inner;
      if (!parseEntry(it.key(), it.value(), inner, error, depth + 1)) return false;
      if (inner.compressed) return fail(error, "archive inside archive: " + it.key());
      out.contents.emplace(it.key(), std::move(inner));
    }
  }
  return true;
}

// Two stored paths where one is a folder of the other ("a" and "a/b") cannot both exist.
bool pathsConflict(const AssetMap& assets, std::string* error) {
  // Archives count through their contents, since the archive file itself is not a stored asset.
  std::set<std::string> paths;
  for (const auto& [key, e] : assets) {
    if (e.compressed) {
      for (const auto& [k, inner] : e.contents) paths.insert(*storedPathOf(k));
    } else {
      paths.insert(*storedPathOf(key));
    }
  }
  for (const auto& p : paths) {
    // Tests each parent folder of the path: for "a/b/c" it looks up "a", then "a/b".
    for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
      if (paths.count(p.substr(0, slash))) {
        fail(error, "a stored path is also a folder: " + p.substr(0, slash));
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool isMd5Hex(std::string_view s) {
  return s.size() == kDigestSuffixLength &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool isSafeAssetPath(std::string_view path) {
  if (!isSafeRelativePath(path)) return false;
  // Stricter than the general rule: no empty or "." component either, so one file has one
  // name and a key cannot alias another.
  size_t start = 0;
  // The bound is inclusive so that a trailing slash is caught: for "a/" the second round starts at
  // 2, equal to the size, and finds an empty component.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> storedPathOf(std::string_view key) {
  // The path needs at least one character, so the shortest key has 33.
  if (key.size() <= kDigestSuffixLength) return std::nullopt;
  std::string_view path = key.substr(0, key.size() - kDigestSuffixLength);
  if (!isSafeAssetPath(path)) return std::nullopt;
  return std::string(path);
}

std::optional<Manifest> Manifest::parse(std::string_view text, std::string* error) {
  std::string why;
  // Text that does not parse becomes a null value, so it fails the same object test as valid JSON
  // of another kind; `why` tells the two apart.
  nlohmann::json j = parseJsonText(text, &why).value_or(nlohmann::json());
  if (!j.is_object()) {
    fail(error, why.empty() ? "not a JSON object" : "not a JSON object: " + why);
    return std::nullopt;
  }
  Manifest m;
  auto v = j.find("version");
  if (v == j.end() || !v->is_string()) {
    fail(error, "no version");
    return std::nullopt;
  }
  m.version_ = v->get<std::string>();
  if (auto a = j.find("assets"); a != j.end()) {
    if (!a->is_object()) {
      fail(error, "assets is not an object");
      return std::nullopt;
    }
    for (auto it = a->begin(); it != a->end(); ++it) {
      AssetEntry e;
      if (!parseEntry(it.key(), it.value(), e, error, 0)) return std::nullopt;
      m.assets_.emplace(it.key(), std::move(e));
    }
  }
  if (pathsConflict(m.assets_, error)) return std::nullopt;
  // Moved last, because the iterators above point into `j`; the entries hold their own copies.
  m.json_ = std::move(j);
  return m;
}

AssetMap Manifest::storedAssets() const {
  AssetMap out;
  for (const auto& [key, e] : assets_) {
    if (e.compressed) {
      // emplace keeps the first entry if a key occurs twice.
      for (const auto& [k, inner] : e.contents) out.emplace(k, inner);
    } else {
      out.emplace(key, e);
    }
  }
  return out;
}

std::string Manifest::storedText() const {
  // Starting from a copy carries over `version` and the other top-level members.
  nlohmann::json j = json_;
  nlohmann::json assets = nlohmann::json::object();
  for (const auto& [key, e] : storedAssets()) assets[key] = e.raw;
  j["assets"] = std::move(assets);
  return j.dump(1, '\t');
}

ManifestDiff diffManifests(const Manifest& local, const Manifest& remote) {
  ManifestDiff d;
  const AssetMap have = local.storedAssets();
  auto missing = [&](const std::string& key, const AssetEntry& e) {
    auto it = have.find(key);
    return it == have.end() || !it->second.sameContent(e);
  };
  const bool sameVersion = local.version() == remote.version();
  for (const auto& [key, e] : remote.assets()) {
    bool need = false;
    if (e.compressed) {
      if (e.contents.empty()) {
        // Without a list there are no files to compare, so the version decides.
        need = !sameVersion;
      } else {
        // One differing file is enough to fetch the whole archive.
        for (const auto& [k, inner] : e.contents) need = need || missing(k, inner);
      }
    } else {
      need = missing(key, e);
    }
    if (need) d.fetch.push_back(key);
  }
  d.upToDate = sameVersion && d.fetch.empty();
  if (!d.upToDate) {
    std::set<std::string> keep;
    // Compared by path, not key: when "a.png" gets a new digest its key changes, but the path is
    // still in use and must not be reported as obsolete.
    for (const auto& [key, e] : remote.storedAssets()) keep.insert(*storedPathOf(key));
    for (const auto& [key, e] : have) {
      std::string path = *storedPathOf(key);
      if (!keep.count(path)) d.obsolete.push_back(std::move(path));
    }
  }
  return d;
}

}  // namespace lk::assets
