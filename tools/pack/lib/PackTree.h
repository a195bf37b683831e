#pragma once
// Builds the hot-update tree of one module, as the web server serves it:
//
//   <out>/first_<module>/version.manifest
//   <out>/first_<module>/project.manifest (+ project.manifest.sig)
//   <out>/first_<module>/assets/<module>.zip<md5>     the whole module, one archive
//   <out>/<module>/version.manifest
//   <out>/<module>/project.manifest (+ project.manifest.sig)
//   <out>/<module>/assets/<path><md5>                 every file, digest-suffixed
//
// docs/hotupdate.md describes the manifests. Files of earlier packs in the same folders are
// left where they are, so clients still working from an older manifest can finish.
#include <optional>
#include <string>

#include "platform/assets/ManifestSignature.h"

namespace lk::pack {

struct PackOptions {
  std::string source;   // the package folder: what the client's storage folder will hold
  std::string out;      // root of the tree
  std::string module;   // module name, e.g. "hall"
  std::string version;  // e.g. "1.0.3"
  std::string baseUrl;  // where <out> is served, e.g. "http://127.0.0.1:8080/hotupdate"
  std::optional<assets::SigningKey> key;  // signs both project.manifest files when set
};

struct PackResult {
  bool ok = false;
  std::string error;
  size_t files = 0;
  std::string archiveKey;  // the first phase's asset key
};

PackResult packModule(const PackOptions& options);

// The module's entry for the hot-update JSON of the login answer.
std::string hotUpdateJsonFor(const PackOptions& options);

}  // namespace lk::pack
