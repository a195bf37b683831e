#pragma once
// Unpacks a module archive (zip) into a folder, through libzip.
//
// The archive must hold exactly the files its manifest entry lists in `contents`, each a
// regular file under its stored path with the listed MD5. An entry whose name is absolute,
// holds ".." or a backslash, is a symbolic link, or is not listed fails the whole archive,
// and nothing is written outside `destDir`. Folder entries are allowed and create nothing.
// Each entry is streamed to its file with its digest computed on the way, and may hold no
// more than the size its manifest entry lists (kMaxAssetBytes when it lists none): a larger
// one (a zip bomb) fails at once or where it passes the bound, holding 64 KiB in memory.
#include <string>

#include "platform/assets/Manifest.h"

namespace lk::assets {

struct UnpackResult {
  bool ok = false;
  std::string error;  // why it failed, for the log
};

UnpackResult unpackArchive(const std::string& zipPath, const std::string& destDir,
                           const AssetMap& contents);

}  // namespace lk::assets
