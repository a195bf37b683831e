#pragma once
// TLS 1.3 through OpenSSL over any reliable byte stream.
//
// The session never touches a socket: ciphertext that arrives is given to `feedCiphertext`,
// and whatever OpenSSL wants to send (handshake records, encrypted data, the closing alert)
// is taken with `takeCiphertext` and written by the owner. So one session type serves TCP
// and the reliable-UDP transport, on the client and on the test servers.
//
// A client context always verifies the server: the chain against the CA bundle it was made
// with (or the system's store when none is named), and the certificate's name against the
// host name that was looked up, or its IP address when the dial list held a bare address.
// There is no switch that turns this off.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

namespace lk::net {

class TlsContext {
 public:
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // A client context verifying against `caBundlePath` (PEM; empty: the system's store).
  // Nothing when the bundle cannot be read; `error` says why.
  static std::shared_ptr<TlsContext> makeClient(const std::string& caBundlePath,
                                                std::string* error);
  // A server context presenting `certChainPath` with `keyPath` (both PEM).
  static std::shared_ptr<TlsContext> makeServer(const std::string& certChainPath,
                                                const std::string& keyPath, std::string* error);

  SSL_CTX* raw() const { return ctx_; }
  bool isServer() const { return server_; }

 private:
  TlsContext(SSL_CTX* ctx, bool server) : ctx_(ctx), server_(server) {}
  SSL_CTX* ctx_;
  bool server_;
};

class TlsSession {
 public:
  // `peerName` (client only) is what the server's certificate must name: a host name, or
  // an IPv4/IPv6 address text.
  TlsSession(std::shared_ptr<TlsContext> ctx, const std::string& peerName);
  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Starts the handshake (the client's first flight goes to the outgoing ciphertext).
  void start();
  // Takes ciphertext from the peer; decrypted bytes are appended to `plain`. False when the
  // session failed (bad record, failed verification, peer alert); `error()` says why.
  bool feedCiphertext(std::span<const uint8_t> in, std::vector<uint8_t>& plain);
  // Encrypts `plain`; the records join the outgoing ciphertext. Only after the handshake.
  bool writePlain(std::span<const uint8_t> plain);
  // Moves the ciphertext waiting to be sent into `out` (appended).
  void takeCiphertext(std::vector<uint8_t>& out);
  // Queues the closing alert.
  void shutdown();

  bool handshakeDone() const { return done_; }
  bool failed() const { return !error_.empty(); }
  bool peerClosed() const { return peerClosed_; }
  const std::string& error() const { return error_; }

 private:
  bool advance(std::vector<uint8_t>& plain);
  void fail(const std::string& what);

  std::shared_ptr<TlsContext> ctx_;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;   // ciphertext from the peer, read by OpenSSL
  BIO* out_ = nullptr;  // ciphertext OpenSSL wrote, for the peer
  bool done_ = false;
  bool peerClosed_ = false;
  std::string error_;
};

}  // namespace lk::net
