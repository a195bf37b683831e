/*
 * Computes MD5 digests through OpenSSL's EVP interface, for text in memory, for a file, or piece
 * by piece. Each way makes a context with newMd5, feeds it and hands it to hexOf, which finalises
 * it once. A failed library step or file read ends in an empty string, so an empty result is the
 * failure signal.
 */
#include "platform/fs/Md5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace lk {

namespace {

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

// A context that cannot be initialised is freed and given as null, so a non-null one is ready for
// data.
Ctx newMd5() {
  Ctx ctx(EVP_MD_CTX_new());
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) ctx.reset();
  return ctx;
}

std::string hexOf(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &len) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // The high four bits go first: byte 0xA7 becomes "a7", and MD5's 16 bytes become 32 digits.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0xF]);
  }
  return out;
}

}  // namespace

struct Md5Digest::Impl {
  Ctx ctx = newMd5();
  bool ok = ctx != nullptr;
};

Md5Digest::Md5Digest() : impl_(std::make_unique<Impl>()) {}
Md5Digest::~Md5Digest() = default;
Md5Digest::Md5Digest(Md5Digest&&) noexcept = default;
Md5Digest& Md5Digest::operator=(Md5Digest&&) noexcept = default;

void Md5Digest::update(std::string_view data) {
  // One failed step stops all later updates, so finishHex gives "" and not the digest of a part.
  if (impl_->ok && EVP_DigestUpdate(impl_->ctx.get(), data.data(), data.size()) != 1)
    impl_->ok = false;
}

std::string Md5Digest::finishHex() {
  std::string out = impl_->ok ? hexOf(impl_->ctx.get()) : std::string();
  // A finalised context takes no more data, so a new one replaces it, which also clears an earlier
  // failure.
  impl_ = std::make_unique<Impl>();
  return out;
}

std::string md5Hex(std::string_view data) {
  Ctx ctx = newMd5();
  if (!ctx || EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) return {};
  return hexOf(ctx.get());
}

std::string ToScriptFileMD5(const std::string& fullPath) {
  int fd = ::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  Ctx ctx = newMd5();
  std::string result;
  if (ctx) {
    char chunk[64 * 1024];
    bool ok = true;
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n == 0) break;
      if (n < 0) {
        // A signal broke off the read before it gave data, so it is tried again.
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (EVP_DigestUpdate(ctx.get(), chunk, static_cast<size_t>(n)) != 1) {
        ok = false;
        break;
      }
    }
    if (ok) result = hexOf(ctx.get());
  }
  ::close(fd);
  return result;
}

}  // namespace lk
