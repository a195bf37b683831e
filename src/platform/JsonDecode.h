#pragma once
// Decoding JSON that comes from outside the program: server replies, stored files, packages,
// manifests, layouts, tables and host description files.
//
// The parser builds a value of any depth, but writing, comparing and copying a value recurse
// once per level, so a reply nested 150,000 deep would exhaust the stack the first time it is
// logged or stored. Every decode of outside text therefore measures the nesting first and
// treats text nested deeper than `kMaxJsonDepth` like text that is not JSON: the caller's
// rule for damaged input applies (a stored file is deleted and fetched again, a reply refused).
// No value deeper than the bound is ever built.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lk {

// Far beyond what any of the launcher's formats nest (a layout's 64 node levels take two
// levels each), and shallow enough for every recursive walk of a value.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when no array or object in `text` is nested more than `limit` levels deep. Brackets
// inside strings do not count. Linear in the text, with no recursion.
bool jsonNestingWithin(std::string_view text, std::size_t limit = kMaxJsonDepth);

// The value `text` holds, or nothing for text that is not JSON or is nested deeper than
// `kMaxJsonDepth`; `error`, when given, gets the reason. Never throws.
std::optional<nlohmann::json> parseJsonText(std::string_view text, std::string* error = nullptr);

// The reason `parseJsonText` gives for text nested too deep.
std::string jsonTooDeepReason();

}  // namespace lk
