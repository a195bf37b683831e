/*
 * Checks and prints a port held as a number or as text.
 */
#include "platform/net/NetPort.h"

#include <cmath>
#include <sstream>

namespace lk {

const std::string& NetPort::asText() const {
  static const std::string empty;
  return isText() ? std::get<std::string>(v_) : empty;
}

std::optional<uint16_t> NetPort::toPort() const {
  double n = 0;
  if (isNumber()) {
    n = asNumber();
  } else {
    const std::string& s = asText();
    // Five characters suffice for 65535; "00080" passes as 80, "000080" does not.
    if (s.empty() || s.size() > 5) return std::nullopt;
    for (char c : s)
      if (c < '0' || c > '9') return std::nullopt;
    n = std::stod(s);
  }
  // Written as a negation so that NaN fails too.
  if (!(n >= 1 && n <= 65535) || std::floor(n) != n) return std::nullopt;
  return static_cast<uint16_t>(n);
}

std::string NetPort::toString() const {
  if (isText()) return asText();
  double n = asNumber();
  // Below 1e15 the cast is exact: 21000.0 prints "21000".
  if (std::floor(n) == n && std::fabs(n) < 1e15) return std::to_string(static_cast<int64_t>(n));
  std::ostringstream os;
  os << n;
  return os.str();
}

}  // namespace lk
