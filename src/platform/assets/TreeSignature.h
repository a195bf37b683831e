#pragma once
// The signature of a stored module tree: which files, with which MD5, a module's storage
// folder holds once it is installed.
//
// The signature of `project.manifest.sig` covers the bytes the server sent, but the client
// stores another text (an archive's `contents` folded into `assets`, see Manifest), so it
// cannot be checked again later. The tree signature can: it is the Ed25519 signature, in
// base64, over a canonical text of the module's name and its stored assets, carried by both
// manifests of a pack in the member `treeSignature`. It survives the client's rewriting of
// the manifest because it covers only what that rewriting keeps. Code that runs from a tree
// (a downloaded lobby's library) is loaded only when this signature verifies and the file's
// MD5 is the one the signed list names.
#include <optional>
#include <string>
#include <string_view>

#include "platform/assets/Manifest.h"
#include "platform/assets/ManifestSignature.h"

namespace lk::assets {

inline constexpr const char* kTreeSignatureMember = "treeSignature";

// "module <name>\n" and then, by key, "<key> <md5>\n" for each stored asset.
std::string treeSigningText(std::string_view module, const AssetMap& storedAssets);

// The base64 signature of the tree `storedAssets` of `module`.
std::optional<std::string> signTree(std::string_view module, const AssetMap& storedAssets,
                                    const SigningKey& key);

// What a stored tree's manifest says, once its signature verified.
struct VerifiedTree {
  bool ok = false;
  std::string error;  // why not, when !ok
  AssetMap assets;    // the stored assets the signature covers
};

// Reads `<folder>project.manifest` and verifies its tree signature for `module` under the
// public key (base64 of the raw 32 bytes). Fails on a missing or damaged manifest, a
// manifest without the member, and a signature that does not verify.
VerifiedTree verifyStoredTree(const std::string& folder, std::string_view module,
                              std::string_view publicKeyBase64);

// The stored asset whose path (the key without its digest) is `path`, if the list has one.
const AssetEntry* findStoredAsset(const AssetMap& assets, std::string_view path,
                                  std::string* key = nullptr);

}  // namespace lk::assets
