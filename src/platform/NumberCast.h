#pragma once
// Numbers from outside (JSON files, server replies, layouts) arrive as doubles. C++ leaves
// the conversion to an integer undefined for NaN, the infinities and every value outside the
// target type's range, so each such conversion goes through one of these.
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace lk {

namespace detail {
// The range of `Int` as doubles: the lowest value is a power of two (or 0) and exact; one past
// the highest is a power of two as well, so both comparisons below are exact.
template <std::integral Int>
constexpr double kLowest = static_cast<double>(std::numeric_limits<Int>::min());
template <std::integral Int>
constexpr double kPastHighest = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
}  // namespace detail

// The value truncated toward zero when that fits `Int`; nothing for NaN, the infinities and
// values outside the range.
template <std::integral Int>
std::optional<Int> truncatedInRange(double v) {
  if (std::isnan(v)) return std::nullopt;
  const double t = std::trunc(v);
  if (t < detail::kLowest<Int> || t >= detail::kPastHighest<Int>) return std::nullopt;
  return static_cast<Int>(t);
}

// The value truncated toward zero and held to the range of `Int`; NaN gives 0.
template <std::integral Int>
Int clampedToInt(double v) {
  if (std::isnan(v)) return 0;
  const double t = std::trunc(v);
  if (t < detail::kLowest<Int>) return std::numeric_limits<Int>::min();
  if (t >= detail::kPastHighest<Int>) return std::numeric_limits<Int>::max();
  return static_cast<Int>(t);
}

}  // namespace lk
