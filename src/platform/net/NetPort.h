#pragma once
// A port as the launcher passes it around: a number, or decimal text (every port override
// kept in the user defaults is text). The two stay apart because only the number 21000
// switches encryption on.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace lk {

class NetPort {
 public:
  NetPort() = default;
  static NetPort number(double n) { return NetPort(n); }
  static NetPort text(std::string s) { return NetPort(std::move(s)); }

  bool isNumber() const { return std::holds_alternative<double>(v_); }
  bool isText() const { return std::holds_alternative<std::string>(v_); }
  double asNumber() const { return isNumber() ? std::get<double>(v_) : 0; }
  const std::string& asText() const;
  // The port to dial: a whole number from 1 to 65535, as a number or as plain decimal
  // digits; nothing otherwise.
  std::optional<uint16_t> toPort() const;
  // For log lines: the number without a fraction, or the text as it is.
  std::string toString() const;

 private:
  explicit NetPort(double n) : v_(n) {}
  explicit NetPort(std::string s) : v_(std::move(s)) {}
  std::variant<double, std::string> v_ = 0.0;
};

}  // namespace lk
