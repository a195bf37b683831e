/*
 * Makes a self-signed CA in a temporary folder and signs server certificates with it. If the
 * constructor fails, caFile stays empty, ok() is false and issue() returns empty paths. The CA's
 * key stays in memory for signing; its certificate goes to disk, as do each leaf's chain and key.
 */
#include "support/TestCerts.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace lk::test {

namespace {

EVP_PKEY* newKey() { return EVP_EC_gen("P-256"); }

// Lets the system parse the text; 16 bytes are enough for an IPv6 address, the longer of the two
// kinds.
bool isIp(const std::string& s) {
  unsigned char buf[16];
  return inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
}

// The context names both certificates because some values are computed from them: "hash" needs the
// subject's public key, which must be set before. A value OpenSSL cannot parse adds no extension.
void addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext) {
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
}

// Returns the certificate unsigned, since the signature has to cover the extensions that issue()
// still adds.
X509* newCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey,
              long serial) {
  X509* c = X509_new();
  // X.509 counts versions from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  // Valid from an hour ago, which tolerates a slightly different clock, until 30 days from now.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 3600L * 24 * 30);
  X509_set_pubkey(c, key);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
  if (!issuer) {
    addExt(c, c, NID_basic_constraints, "critical,CA:TRUE");
    addExt(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExt(c, c, NID_subject_key_identifier, "hash");
  }
  (void)issuerKey;
  return c;
}

bool writePem(const std::string& path, X509* cert, EVP_PKEY* key, X509* chainExtra = nullptr) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = true;
  if (cert) ok = ok && PEM_write_X509(f, cert) == 1;
  if (chainExtra) ok = ok && PEM_write_X509(f, chainExtra) == 1;
  if (key) ok = ok && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  return ok;
}

}  // namespace

TestCa::TestCa() {
  char tmpl[] = "/tmp/lk-test-ca-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  dir = tmpl;
  EVP_PKEY* key = newKey();
  X509* cert = newCert(key, "launcher test CA", nullptr, nullptr, 1);
  X509_sign(cert, key, EVP_sha256());
  caKey_ = key;
  caCert_ = cert;
  std::string path = dir + "/ca.pem";
  if (writePem(path, cert, nullptr)) caFile = path;
}

TestCa::~TestCa() {
  // Both free functions accept null, which is what a constructor that returned early leaves.
  EVP_PKEY_free(static_cast<EVP_PKEY*>(caKey_));
  X509_free(static_cast<X509*>(caCert_));
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

TestCa::Leaf TestCa::issue(const std::string& stem, const std::vector<std::string>& names) {
  if (!ok()) return {};
  // Shared by all CAs of the process and raised before use, so the first leaf gets 101.
  static long serial = 100;
  auto* caCert = static_cast<X509*>(caCert_);
  auto* caKey = static_cast<EVP_PKEY*>(caKey_);
  EVP_PKEY* key = newKey();
  X509* cert = newCert(key, names.empty() ? stem : names.front(), caCert, caKey, ++serial);
  std::string san;
  for (const auto& n : names) {
    if (!san.empty()) san += ",";
    san += (isIp(n) ? "IP:" : "DNS:") + n;
  }
  if (!san.empty()) addExt(cert, caCert, NID_subject_alt_name, san);
  addExt(cert, caCert, NID_basic_constraints, "critical,CA:FALSE");
  addExt(cert, caCert, NID_ext_key_usage, "serverAuth");
  X509_sign(cert, caKey, EVP_sha256());
  Leaf leaf;
  const std::string certPath = dir + "/" + stem + ".pem";
  const std::string keyPath = dir + "/" + stem + ".key";
  // The paths are filled in only when both files were written, so a caller never gets one without
  // the other.
  if (writePem(certPath, cert, nullptr, caCert) && writePem(keyPath, nullptr, key)) {
    leaf.certFile = certPath;
    leaf.keyFile = keyPath;
  }
  X509_free(cert);
  EVP_PKEY_free(key);
  return leaf;
}

}  // namespace lk::test
