/*
 * Maps platforms to names and back through one table, so the two directions agree. Matching is
 * exact: "ios" parses, "iOS" gives nothing.
 */
#include "platform/host/TargetPlatform.h"

#include <array>
#include <utility>

namespace lk::bridge {

namespace {
constexpr std::array<std::pair<TargetPlatform, std::string_view>, 5> kNames{{
    {TargetPlatform::Android, "android"},
    {TargetPlatform::IOS, "ios"},
    {TargetPlatform::Windows, "windows"},
    {TargetPlatform::Mac, "mac"},
    {TargetPlatform::Other, "other"},
}};
}  // namespace

std::string_view targetPlatformName(TargetPlatform p) {
  for (const auto& [value, name] : kNames)
    if (value == p) return name;
  // Reached only by a value outside the named ones, such as one made by a cast.
  return "other";
}

std::optional<TargetPlatform> parseTargetPlatform(std::string_view name) {
  for (const auto& [value, n] : kNames)
    if (n == name) return value;
  return std::nullopt;
}

}  // namespace lk::bridge
