/*
 * Converts between hex text and bytes, so that tests can state and compare exact byte sequences;
 * bad input throws instead of giving a partial result.
 */
#pragma once
// Hex text <-> bytes for byte-exact tests. Spaces in the text are ignored.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lk::test {

inline std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> out;
  // The pending high digit, or -1 when the next digit starts a new byte. For "4f", hi becomes 4,
  // then 4 * 16 + 15 pushes 79.
  int hi = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) throw std::invalid_argument("bad hex digit");
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  // A digit still pending here has no partner, as in "4f 5".
  if (hi >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

// Lowercase, one space between bytes.
inline std::string ToHex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace lk::test
