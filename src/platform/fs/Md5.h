#pragma once
// MD5 digests (RFC 1321) as 32 lowercase hexadecimal digits, the form the hot-update
// manifests and the stored navigation priorities use.
#include <string>
#include <string_view>

namespace lk {

std::string md5Hex(std::string_view data);

// The digest of the file at the full path, read in pieces; "" when the file is missing or
// cannot be read, which equals no digest.
std::string ToScriptFileMD5(const std::string& fullPath);

}  // namespace lk
