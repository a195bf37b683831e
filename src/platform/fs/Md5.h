#pragma once
// MD5 digests (RFC 1321) as 32 lowercase hexadecimal digits, the form the hot-update
// manifests and the stored navigation priorities use.
#include <string>
#include <string_view>

#include <memory>

namespace lk {

// A digest computed piece by piece, for data that never lies in memory whole (a download as
// it arrives, an archive entry as it is unpacked).
class Md5Digest {
 public:
  Md5Digest();
  ~Md5Digest();
  Md5Digest(Md5Digest&&) noexcept;
  Md5Digest& operator=(Md5Digest&&) noexcept;
  void update(std::string_view data);
  // The digest of everything given so far; the digest starts afresh afterwards.
  std::string finishHex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string md5Hex(std::string_view data);

// The digest of the file at the full path, read in pieces; "" when the file is missing or
// cannot be read, which equals no digest.
std::string ToScriptFileMD5(const std::string& fullPath);

}  // namespace lk
