#pragma once
// Ed25519 signatures of `project.manifest` files, through OpenSSL.
//
// The signature file `project.manifest.sig` holds the base64 text of the 64-byte signature
// over the exact bytes of `project.manifest`. The public key is the base64 text of the raw
// 32-byte Ed25519 key (the packaging configuration's `HotUpdatePublicKey`); the private key
// is a PEM file (PKCS#8), as `openssl genpkey -algorithm ed25519` or the pack tool writes it.
#include <optional>
#include <string>
#include <string_view>

namespace lk::assets {

// True when `signatureText` (base64, surrounding white space ignored) is a valid signature of
// `data` under `publicKeyBase64`. Any malformed input gives false.
bool verifyManifestSignature(std::string_view data, std::string_view signatureText,
                             std::string_view publicKeyBase64);

// Whether `publicKeyBase64` decodes to a 32-byte key.
bool isValidPublicKey(std::string_view publicKeyBase64);

struct SigningKey {
  std::string privatePem;
  std::string publicBase64;
};

// Reads a PEM private key file; nothing (with a reason) when it is missing or not Ed25519.
std::optional<SigningKey> loadSigningKey(const std::string& pemPath, std::string* error);
// Makes a new key and writes its PEM to `pemPath` (mode 0600).
std::optional<SigningKey> generateSigningKey(const std::string& pemPath, std::string* error);
// The base64 signature text of `data`.
std::optional<std::string> signManifest(std::string_view data, const SigningKey& key);

std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace lk::assets
