/*
 * Packs a source folder into two installable folders, one with every file as a separate asset and
 * one with the same files in a single zip archive. packModule reads the whole tree into memory,
 * writes the assets and their manifests, then builds the archive and a second set of manifests
 * around it. Asset names end in the MD5 of their content, so names, manifests and archive all
 * follow from the one map of source files. With a key, each project manifest is signed, and both
 * carry the same tree signature.
 */
#include "pack/lib/PackTree.h"

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/assets/AssetFiles.h"
#include "platform/assets/Manifest.h"
#include "platform/assets/TreeSignature.h"

namespace lk::pack {

namespace fs = std::filesystem;
using assets::md5OfBytes;
using assets::readWholeFile;
using assets::writeWholeFile;

namespace {

struct SourceFile {
  std::string data;
  std::string md5;
};

PackResult failed(std::string why) {
  PackResult r;
  r.error = std::move(why);
  return r;
}

// Puts exactly one slash after a base that has none and leaves an existing one alone: "a/b" and
// "a/b/" with "c" both give "a/b/c".
std::string joinUrl(std::string base, const std::string& part) {
  if (base.empty() || base.back() != '/') base.push_back('/');
  return base + part;
}

// Reads every regular file below `root`, keyed by its relative path. A link or a path the
// client would refuse makes the pack fail: the tree must be installable as it is.
std::optional<std::map<std::string, SourceFile>> readSource(const std::string& root,
                                                            std::string* error) {
  // A sorted map, so the order of archive entries does not depend on the order in which the file
  // system lists the folder.
  std::map<std::string, SourceFile> files;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    *error = "not a folder: " + root;
    return std::nullopt;
  }
  // An error while stepping ends the loop through `ec` instead of an exception. The test after the
  // loop is needed, or a listing cut short would pass for a complete tree.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const auto& entry = *it;
    std::string rel = fs::relative(entry.path(), root).generic_string();
    // Must come before the other tests, because is_directory() and is_regular_file() follow links
    // and would accept the target.
    if (entry.is_symlink()) {
      *error = "symbolic link in the package: " + rel;
      return std::nullopt;
    }
    // Folders are not recorded, so an empty one leaves no trace in the package.
    if (entry.is_directory()) continue;
    if (!entry.is_regular_file()) {
      *error = "not a regular file: " + rel;
      return std::nullopt;
    }
    if (!assets::isSafeAssetPath(rel)) {
      *error = "unusable file name: " + rel;
      return std::nullopt;
    }
    auto data = readWholeFile(entry.path().string());
    if (!data) {
      *error = "cannot read " + rel;
      return std::nullopt;
    }
    // Taken before the next line moves the bytes out of `data`.
    std::string md5 = md5OfBytes(*data);
    files.emplace(rel, SourceFile{std::move(*data), std::move(md5)});
  }
  if (ec) {
    *error = "cannot list " + root + ": " + ec.message();
    return std::nullopt;
  }
  return files;
}

// Discards rather than closes, so an early return from writeArchive drops the entries added so far
// instead of writing them out.
struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};

bool writeArchive(const std::string& path, const std::map<std::string, SourceFile>& files,
                  std::string* error) {
  int err = 0;
  std::unique_ptr<zip_t, ZipDiscard> z(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
  if (!z) {
    *error = "cannot create " + path;
    return false;
  }
  for (const auto& [rel, f] : files) {
    // The buffers live in `files` until zip_close below has read them.
    zip_source_t* src = zip_source_buffer(z.get(), f.data.data(), f.data.size(), 0);
    if (!src) {
      *error = "cannot add " + rel;
      return false;
    }
    zip_int64_t idx = zip_file_add(z.get(), rel.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      // Once zip_file_add succeeds the archive owns the source; after a failure it is still ours
      // and must be freed here.
      zip_source_free(src);
      *error = "cannot add " + rel;
      return false;
    }
    const auto i = static_cast<zip_uint64_t>(idx);
    zip_set_file_compression(z.get(), i, ZIP_CM_DEFLATE, 6);
    // Fixed time and mode, so the same package gives the same archive and digest.
    zip_file_set_mtime(z.get(), i, 315532800, 0);
    // The Unix mode belongs in the upper 16 bits of the external attributes, hence the shift.
    zip_file_set_external_attributes(z.get(), i, 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(S_IFREG | 0644) << 16);
  }
  // zip_close frees the handle when it succeeds, so the smart pointer must let go first or it
  // would be discarded a second time. When it fails the handle is still open, and is discarded by
  // hand after its error text has been read.
  zip_t* raw = z.release();
  if (zip_close(raw) != 0) {
    *error = std::string("cannot write archive: ") + zip_strerror(raw);
    zip_discard(raw);
    return false;
  }
  return true;
}

nlohmann::json urlsFor(const PackOptions& o, const std::string& folder) {
  const std::string dir = joinUrl(o.baseUrl, folder) + "/";
  return {{"packageUrl", dir + "assets/"},
          {"remoteManifestUrl", dir + "project.manifest"},
          {"remoteVersionUrl", dir + "version.manifest"}};
}

// `treeSignature` (with a key): the signature of the files the client stores, the same for
// both folders of a pack.
bool writeFolder(const PackOptions& o, const std::string& folder, const nlohmann::json& assets,
                 const std::optional<std::string>& treeSignature, std::string* error) {
  const std::string dir = o.out + "/" + folder + "/";
  nlohmann::json version = urlsFor(o, folder);
  version["version"] = o.version;
  // The project manifest repeats the members of the version manifest and adds the assets, so the
  // two cannot disagree on version or addresses.
  nlohmann::json project = version;
  project["assets"] = assets;
  if (treeSignature) project[assets::kTreeSignatureMember] = *treeSignature;
  // Kept as one string so that the signature covers the same bytes that are written, final newline
  // included.
  const std::string projectText = project.dump(1, '\t') + "\n";
  if (!writeWholeFile(dir + "version.manifest", version.dump(1, '\t') + "\n") ||
      !writeWholeFile(dir + "project.manifest", projectText)) {
    *error = "cannot write the manifests of " + dir;
    return false;
  }
  if (o.key) {
    auto sig = assets::signManifest(projectText, *o.key);
    if (!sig || !writeWholeFile(dir + "project.manifest.sig", *sig + "\n")) {
      *error = "cannot sign " + dir + "project.manifest";
      return false;
    }
  } else {
    assets::removePath(dir + "project.manifest.sig");  // an old signature would not match
  }
  return true;
}

}  // namespace

PackResult packModule(const PackOptions& o) {
  // The module name becomes a single folder name and part of the archive name, so a slash is
  // refused even where the path check would allow it.
  if (!assets::isSafeAssetPath(o.module) || o.module.find('/') != std::string::npos)
    return failed("unusable module name: " + o.module);
  if (o.version.empty()) return failed("no version given");
  std::string error;
  auto files = readSource(o.source, &error);
  if (!files) return failed(error);
  if (files->empty()) return failed("the package folder is empty: " + o.source);

  nlohmann::json assets = nlohmann::json::object();
  for (const auto& [rel, f] : *files) {
    // The digest follows the path directly: "a.js" with a digest starting "ab12" is stored as
    // "a.jsab12...". Changed content therefore gets a new name instead of replacing the old file.
    const std::string key = rel + f.md5;
    assets[key] = {{"md5", f.md5}, {"size", f.data.size()}};
    if (!writeWholeFile(o.out + "/" + o.module + "/assets/" + key, f.data))
      return failed("cannot write asset " + key);
  }
  std::optional<std::string> treeSignature;
  if (o.key) {
    // The signature is made over the assets as Manifest::parse reports them, not over the local
    // map, so a manifest that does not parse stops the pack here.
    auto stored = assets::Manifest::parse(
        nlohmann::json({{"version", o.version}, {"assets", assets}}).dump(), &error);
    if (stored) treeSignature = assets::signTree(o.module, stored->storedAssets(), *o.key);
    if (!treeSignature) return failed("cannot sign the tree of " + o.module + " " + error);
  }
  // The manifests come after the assets they name, so a failed asset write returns before they are
  // written.
  if (!writeFolder(o, o.module, assets, treeSignature, &error)) return failed(error);

  // The first phase: the same files in one archive. Its entry lists them, so the stored
  // manifest after unpacking names every file and the second phase fetches only what
  // changed since the archive was made.
  const std::string firstDir = o.out + "/first_" + o.module + "/";
  // The final name contains the digest of the finished archive, which is not known yet, so it is
  // built under a temporary name and read back.
  const std::string tmpZip = firstDir + o.module + ".zip.building";
  if (!assets::makeFolders(firstDir + "assets") || !writeArchive(tmpZip, *files, &error))
    return failed(error);
  auto zipData = readWholeFile(tmpZip);
  // Removed before the result is tested, so the temporary file is cleared away even when reading
  // it failed.
  assets::removePath(tmpZip);
  if (!zipData) return failed("cannot read the archive back");
  const std::string zipMd5 = md5OfBytes(*zipData);
  const std::string archiveKey = o.module + ".zip" + zipMd5;
  if (!writeWholeFile(firstDir + "assets/" + archiveKey, *zipData))
    return failed("cannot write the archive");
  nlohmann::json first = nlohmann::json::object();
  // The one asset of this folder is the archive; `contents` holds the same entries, keys and
  // digests as the first folder's manifest.
  first[archiveKey] = {
      {"md5", zipMd5}, {"size", zipData->size()}, {"compressed", true}, {"contents", assets}};
  if (!writeFolder(o, "first_" + o.module, first, treeSignature, &error)) return failed(error);

  PackResult r;
  r.ok = true;
  r.files = files->size();
  r.archiveKey = archiveKey;
  return r;
}

// For module "m" at version "1" the result has the form
// {"modules":{"m":{"version":"1"}},"url":...}, with the base URL as given, not the module's
// folder.
std::string hotUpdateJsonFor(const PackOptions& o) {
  nlohmann::json j = {{"url", o.baseUrl}, {"modules", {{o.module, {{"version", o.version}}}}}};
  return j.dump();
}

}  // namespace lk::pack
