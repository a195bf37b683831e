#pragma once
// The values that cross the two host bridges.
//
// Android: the scripts pass an ordered list of texts, integers, floats, booleans and
// callbacks; the host sees each callback as an integer handle and later calls it through
// that handle with exactly one text. The answer is a success flag and a result converted
// by the signature's result code.
//
// iOS: the scripts pass a table of named arguments; members that are functions are
// callbacks, which the host later calls with one table of named results, or with nothing.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lk::bridge {

// ---- Android ----
using TextCallback = std::function<void(const std::string& text)>;
using JniArg = std::variant<std::string, int, float, bool, TextCallback>;
using JniArgs = std::vector<JniArg>;
// A value as the host's method receives or returns it: callbacks arrive as their handle
// (an int); monostate is "no result" (code V) and also the failure value of a failed call.
using JniValue = std::variant<std::monostate, std::string, int, float, bool>;

struct JniAnswer {
  bool ok = false;
  JniValue result;
};

// ---- iOS ----
using HostScalar = std::variant<std::string, double, bool>;
using IosTable = std::map<std::string, HostScalar>;
using TableCallback = std::function<void(const std::optional<IosTable>& results)>;
using IosValue = std::variant<std::string, double, bool, TableCallback>;
using IosArgs = std::map<std::string, IosValue>;

// The text of a scalar as the scripts would print it: a number with up to 14 significant
// digits and no trailing zeros, booleans as "true" or "false".
std::string scalarText(const HostScalar& v);

}  // namespace lk::bridge
