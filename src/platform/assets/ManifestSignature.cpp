/*
 * Signs and verifies byte strings with Ed25519 and converts keys and signatures to and from
 * base64. Private keys travel as PEM text and are parsed again for each signature, while public
 * keys are the raw 32 bytes in base64. Loading and generating both end in fromPem, which derives
 * the public half from the private one, so the two parts of a SigningKey match. OpenSSL objects
 * sit in unique_ptrs with the deleters below, which frees them on early returns too.
 */
#include "platform/assets/ManifestSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace lk::assets {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The result is a view into the caller's text and lives no longer than it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<std::string> publicBase64Of(EVP_PKEY* key) {
  // `len` goes in as the buffer's capacity and comes back as the key's length.
  unsigned char raw[32];
  size_t len = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != 32) return std::nullopt;
  return base64Encode(std::string_view(reinterpret_cast<char*>(raw), len));
}

std::optional<SigningKey> fromPem(std::string pem, std::string* error) {
  // The BIO reads straight from `pem` without copying, so the string must stay untouched until the
  // key is parsed; it is moved out only afterwards.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    if (error) *error = "not an Ed25519 private key";
    return std::nullopt;
  }
  auto pub = publicBase64Of(key.get());
  if (!pub) return std::nullopt;
  return SigningKey{std::move(pem), *pub};
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  // Every 3 bytes, or part of them, give 4 characters, and EVP_EncodeBlock adds a NUL, hence the
  // extra byte. A 64-byte signature needs 4 * 22 + 1 = 89; the returned 88 leaves the NUL out.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  text = trim(text);
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(3 * (text.size() / 4) + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  // A 32-byte key is 44 characters with one '=': 33 bytes decoded, less 1. A 64-byte signature is
  // 88 characters with two: 66 less 2.
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

bool isValidPublicKey(std::string_view publicKeyBase64) {
  auto raw = base64Decode(publicKeyBase64);
  return raw && raw->size() == 32;
}

bool verifyManifestSignature(std::string_view data, std::string_view signatureText,
                             std::string_view publicKeyBase64) {
  auto raw = base64Decode(publicKeyBase64);
  auto sig = base64Decode(signatureText);
  // The lengths are settled first, because the key call below reads exactly 32 bytes from `raw`.
  if (!raw || raw->size() != 32 || !sig || sig->size() != 64) return false;
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                       reinterpret_cast<const unsigned char*>(raw->data()), 32));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 does its own hashing; OpenSSL supports it only
  // through the one-shot call that takes all the data at once.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  // Compared with 1 because errors may come back as negative values, which would otherwise count
  // as true.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()),
                          sig->size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

std::optional<SigningKey> loadSigningKey(const std::string& pemPath, std::string* error) {
  std::ifstream in(pemPath, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + pemPath;
    return std::nullopt;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return fromPem(ss.str(), error);
}

std::optional<SigningKey> generateSigningKey(const std::string& pemPath, std::string* error) {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) {
    if (error) *error = "key generation failed";
    return std::nullopt;
  }
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return std::nullopt;
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  // The memory belongs to the BIO, so the PEM is copied out before the BIO goes.
  std::string pem(data, static_cast<size_t>(len));
  // The key file is a secret: readable by its owner only, from the moment it exists.
  mode_t old = umask(077);
  std::ofstream out(pemPath, std::ios::binary | std::ios::trunc);
  // The mask is process-wide and matters only while the file is created, so it is put back before
  // anything is written.
  umask(old);
  out << pem;
  // Closing flushes the buffer, so the test below also catches a write that fails late, such as on
  // a full disk.
  out.close();
  if (!out) {
    if (error) *error = "cannot write " + pemPath;
    return std::nullopt;
  }
  return fromPem(std::move(pem), error);
}

std::optional<std::string> signManifest(std::string_view data, const SigningKey& key) {
  std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(key.privatePem.data(), static_cast<int>(key.privatePem.size())));
  Pkey pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!pkey) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return std::nullopt;
  unsigned char sig[64];
  // In: the room in `sig`; out: the length written, 64 for Ed25519, which becomes 88 base64
  // characters.
  size_t len = sizeof sig;
  if (EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1)
    return std::nullopt;
  return base64Encode(std::string_view(reinterpret_cast<char*>(sig), len));
}

}  // namespace lk::assets
