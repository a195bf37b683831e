// Outside numbers turned into integers: a defined result for every double.
#include "platform/NumberCast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace lk {
namespace {

// Checks two ways of turning a double into an integer type: one gives no value when the number
// does not fit, the other gives the nearest end of the range. Infinity and NaN go through both,
// since a plain cast of them is undefined in C++.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NumberCast, TruncatesInRangeAndRefusesTheRest) {
  struct Case {
    double v;
    std::optional<int64_t> i64;
    std::optional<int32_t> i32;
    std::optional<uint32_t> u32;
  };
  // The fraction is cut off before the range is checked, so 2147483647.9 still fits int32_t and
  // -0.9 becomes an unsigned 0. 2^63 is the first double above INT64_MAX, which no double holds
  // exactly, while -2^63 is exact and fits.
  const std::vector<Case> cases = {
      {2.9, 2, 2, 2u},
      {-2.9, -2, -2, std::nullopt},
      {-0.9, 0, 0, 0u},  // toward zero
      {1e300, std::nullopt, std::nullopt, std::nullopt},
      {-1e19, std::nullopt, std::nullopt, std::nullopt},
      {kInf, std::nullopt, std::nullopt, std::nullopt},
      {-kInf, std::nullopt, std::nullopt, std::nullopt},
      {kNaN, std::nullopt, std::nullopt, std::nullopt},
      {9223372036854775808.0, std::nullopt, std::nullopt, std::nullopt},  // 2^63
      {-9223372036854775808.0, INT64_MIN, std::nullopt, std::nullopt},
      {2147483647.9, 2147483647, INT32_MAX, 2147483647u},
      {2147483648.0, 2147483648, std::nullopt, 2147483648u},
      {-2147483648.9, -2147483648, INT32_MIN, std::nullopt},
      {4294967296.0, 4294967296, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncatedInRange<int64_t>(c.v), c.i64) << c.v;
    EXPECT_EQ(truncatedInRange<int32_t>(c.v), c.i32) << c.v;
    EXPECT_EQ(truncatedInRange<uint32_t>(c.v), c.u32) << c.v;
  }
}

TEST(NumberCast, ClampsToTheRange) {
  EXPECT_EQ(clampedToInt<int32_t>(1e300), INT32_MAX);
  EXPECT_EQ(clampedToInt<int32_t>(-1e19), INT32_MIN);
  EXPECT_EQ(clampedToInt<int64_t>(kInf), INT64_MAX);
  EXPECT_EQ(clampedToInt<int64_t>(-kInf), INT64_MIN);
  // NaN lies on neither side of the range, so it gets a fixed result, 0.
  EXPECT_EQ(clampedToInt<int64_t>(kNaN), 0);
  EXPECT_EQ(clampedToInt<uint8_t>(-3.5), 0);
  EXPECT_EQ(clampedToInt<uint8_t>(255.9), 255);
  // Inside the range the result is truncated toward zero, not rounded: -12.7 gives -12.
  EXPECT_EQ(clampedToInt<int16_t>(-12.7), -12);
}

}  // namespace
}  // namespace lk
