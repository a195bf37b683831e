/*
 * Runs TLS 1.3 over two memory buffers, so that the owner does all socket work. Arriving
 * ciphertext goes into `in_`, `advance` drives the handshake and then decrypts, and whatever
 * OpenSSL produces gathers in `out_` until `takeCiphertext` empties it. The owner therefore has to
 * call `takeCiphertext` after starting, feeding, writing or shutting down, or the peer gets
 * nothing. The first failure is kept in `error_` and ends the session for good.
 */
#include "platform/net/TlsSession.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace lk::net {

namespace {

std::string opensslErrors() {
  std::string s;
  // Empties OpenSSL's per-thread error queue, joining the entries with "; ".
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!s.empty()) s += "; ";
    s += buf;
  }
  return s;
}

bool isIpAddress(const std::string& text) {
  unsigned char buf[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

SSL_CTX* newContext(const SSL_METHOD* method) {
  SSL_CTX* ctx = SSL_CTX_new(method);
  if (!ctx) return nullptr;
  // Minimum and maximum are the same, so a peer without TLS 1.3 fails the handshake.
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
  return ctx;
}

}  // namespace

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

std::shared_ptr<TlsContext> TlsContext::makeClient(const std::string& caBundlePath,
                                                   std::string* error) {
  // Drops errors left by earlier OpenSSL calls on this thread, which would otherwise show up in
  // this call's message.
  ERR_clear_error();
  SSL_CTX* ctx = newContext(TLS_client_method());
  if (!ctx) {
    if (error) *error = "TLS context: " + opensslErrors();
    return nullptr;
  }
  int ok = caBundlePath.empty() ? SSL_CTX_set_default_verify_paths(ctx)
                                : SSL_CTX_load_verify_locations(ctx, caBundlePath.c_str(), nullptr);
  if (ok != 1) {
    if (error) *error = "TLS CA bundle \"" + caBundlePath + "\": " + opensslErrors();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return std::shared_ptr<TlsContext>(new TlsContext(ctx, false));
}

std::shared_ptr<TlsContext> TlsContext::makeServer(const std::string& certChainPath,
                                                   const std::string& keyPath, std::string* error) {
  ERR_clear_error();
  SSL_CTX* ctx = newContext(TLS_server_method());
  if (!ctx) {
    if (error) *error = "TLS context: " + opensslErrors();
    return nullptr;
  }
  if (SSL_CTX_use_certificate_chain_file(ctx, certChainPath.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyPath.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    if (error) *error = "TLS certificate \"" + certChainPath + "\": " + opensslErrors();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return std::shared_ptr<TlsContext>(new TlsContext(ctx, true));
}

TlsSession::TlsSession(std::shared_ptr<TlsContext> ctx, const std::string& peerName)
    : ctx_(std::move(ctx)) {
  ERR_clear_error();
  ssl_ = SSL_new(ctx_->raw());
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  if (!ssl_ || !in_ || !out_) {
    // The BIOs do not belong to `ssl_` yet, so they are freed here; the nulls keep
    // `takeCiphertext` from touching them.
    BIO_free(in_);
    BIO_free(out_);
    in_ = out_ = nullptr;
    fail("TLS session: " + opensslErrors());
    return;
  }
  // The session owns both BIOs from here on.
  SSL_set_bio(ssl_, in_, out_);
  if (ctx_->isServer()) {
    SSL_set_accept_state(ssl_);
    return;
  }
  SSL_set_connect_state(ssl_);
  if (peerName.empty()) {
    fail("TLS: no name to verify the server against");
    return;
  }
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  // A wildcard must fill a whole label: *.example.com can match, w*.example.com cannot.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  int ok = 0;
  // An address is matched against the certificate's IP entries, and no server name is sent, since
  // that extension carries host names only.
  if (isIpAddress(peerName)) {
    ok = X509_VERIFY_PARAM_set1_ip_asc(param, peerName.c_str());
  } else {
    ok = SSL_set1_host(ssl_, peerName.c_str());
    if (ok == 1) ok = SSL_set_tlsext_host_name(ssl_, peerName.c_str());
  }
  if (ok != 1) fail("TLS: cannot verify against \"" + peerName + "\": " + opensslErrors());
}

TlsSession::~TlsSession() {
  if (ssl_) SSL_free(ssl_);  // frees both BIOs
}

void TlsSession::fail(const std::string& what) {
  // Later errors are mostly consequences, so the first one stays.
  if (error_.empty()) error_ = what;
}

void TlsSession::start() {
  if (failed() || !ssl_) return;
  std::vector<uint8_t> none;
  advance(none);
}

bool TlsSession::advance(std::vector<uint8_t>& plain) {
  if (failed()) return false;
  ERR_clear_error();
  if (!done_) {
    int r = SSL_do_handshake(ssl_);
    if (r == 1) {
      done_ = true;
    } else {
      int e = SSL_get_error(ssl_, r);
      // Not a failure: the handshake waits for the next ciphertext, and the caller sees true with
      // `done_` still false.
      if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;
      std::string why = opensslErrors();
      long v = SSL_get_verify_result(ssl_);
      // The verification result names the cause, such as an expired certificate, more precisely
      // than the error queue.
      if (v != X509_V_OK) why = X509_verify_cert_error_string(v);
      fail("TLS handshake failed: " + (why.empty() ? "connection closed" : why));
      return false;
    }
  }
  uint8_t buf[16 * 1024];
  // Also runs right after the handshake completes, because the same input may already hold
  // application data. It reads until OpenSSL wants more; stopping earlier would leave decrypted
  // bytes waiting for the next arrival.
  for (;;) {
    int n = SSL_read(ssl_, buf, sizeof buf);
    if (n > 0) {
      plain.insert(plain.end(), buf, buf + n);
      continue;
    }
    int e = SSL_get_error(ssl_, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return true;
    // The peer's closing alert counts as success, so the plaintext read before it still reaches
    // the caller.
    if (e == SSL_ERROR_ZERO_RETURN) {
      peerClosed_ = true;
      return true;
    }
    fail("TLS read failed: " + opensslErrors());
    return false;
  }
}

bool TlsSession::feedCiphertext(std::span<const uint8_t> in, std::vector<uint8_t>& plain) {
  if (failed()) return false;
  if (!in.empty() && BIO_write(in_, in.data(), static_cast<int>(in.size())) <= 0) {
    fail("TLS: cannot buffer incoming bytes");
    return false;
  }
  return advance(plain);
}

bool TlsSession::writePlain(std::span<const uint8_t> plain) {
  if (failed() || !done_) return false;
  ERR_clear_error();
  size_t written = 0;
  // Goes on from what was taken so far; an empty `plain` returns true and produces no record.
  while (written < plain.size()) {
    size_t n = 0;
    if (SSL_write_ex(ssl_, plain.data() + written, plain.size() - written, &n) != 1) {
      fail("TLS write failed: " + opensslErrors());
      return false;
    }
    written += n;
  }
  return true;
}

void TlsSession::takeCiphertext(std::vector<uint8_t>& out) {
  // Does not check `failed()`, so an alert that OpenSSL queued while failing can still be sent.
  if (!out_) return;
  char* data = nullptr;
  long n = BIO_get_mem_data(out_, &data);
  if (n > 0) {
    // `data` points into the BIO's own memory, so the copy must come before the reset.
    out.insert(out.end(), data, data + n);
    (void)BIO_reset(out_);
  }
}

void TlsSession::shutdown() {
  // OpenSSL refuses a shutdown during the handshake, so nothing is queued before it is done.
  if (ssl_ && done_ && !failed()) {
    ERR_clear_error();
    SSL_shutdown(ssl_);
  }
}

}  // namespace lk::net
