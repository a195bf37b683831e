/*
 * Signs the list of files a module stores, and checks that signature in an installed folder. Both
 * sides rebuild the same text from the module name and the stored assets instead of using the
 * manifest's bytes, so the signature can sit inside the manifest it vouches for.
 */
#include "platform/assets/TreeSignature.h"

#include "platform/assets/AssetFiles.h"

namespace lk::assets {

// The map's key order makes the text reproducible. Any change to this layout invalidates existing
// signatures.
std::string treeSigningText(std::string_view module, const AssetMap& storedAssets) {
  std::string text = "module ";
  text.append(module);
  text.push_back('\n');
  for (const auto& [key, entry] : storedAssets) {
    text += key;
    text.push_back(' ');
    text += entry.md5;
    text.push_back('\n');
  }
  return text;
}

std::optional<std::string> signTree(std::string_view module, const AssetMap& storedAssets,
                                    const SigningKey& key) {
  return signManifest(treeSigningText(module, storedAssets), key);
}

VerifiedTree verifyStoredTree(const std::string& folder, std::string_view module,
                              std::string_view publicKeyBase64) {
  VerifiedTree out;
  const std::string path = withSlash(folder) + "project.manifest";
  auto text = readWholeFile(path);
  if (!text) {
    out.error = "no " + path;
    return out;
  }
  std::string why;
  auto manifest = Manifest::parse(*text, &why);
  if (!manifest) {
    out.error = path + " does not read: " + why;
    return out;
  }
  const nlohmann::json& j = manifest->json();
  auto it = j.find(kTreeSignatureMember);
  if (it == j.end() || !it->is_string()) {
    out.error = path + " is not signed (no " + kTreeSignatureMember + ")";
    return out;
  }
  // Assets are handed out only once the signature verifies.
  AssetMap assets = manifest->storedAssets();
  if (!verifyManifestSignature(treeSigningText(module, assets), it->get<std::string>(),
                               publicKeyBase64)) {
    out.error = "the signature of " + path + " does not verify with HotUpdatePublicKey";
    return out;
  }
  out.ok = true;
  out.assets = std::move(assets);
  return out;
}

const AssetEntry* findStoredAsset(const AssetMap& assets, std::string_view path,
                                  std::string* key) {
  for (const auto& [k, e] : assets) {
    // The exact length keeps "a.png" from matching the key of "a.png.bak". The returned pointer is
    // into `assets`.
    if (k.size() == path.size() + kDigestSuffixLength && k.compare(0, path.size(), path) == 0) {
      if (key) *key = k;
      return &e;
    }
  }
  return nullptr;
}

}  // namespace lk::assets
