/*
 * Walks a JSON value depth first, logging a line for each scalar, empty container or cut-off
 * branch and an opening and closing line around other containers.
 */
#include "runtime/Dump.h"

#include "platform/JsonDecode.h"
#include "runtime/Log.h"

namespace lk {

namespace {

// Quotes and line breaks inside a text are not escaped, so the output is for reading, not parsing.
std::string scalar(const nlohmann::json& v) {
  if (v.is_string()) return "\"" + v.get<std::string>() + "\"";
  if (v.is_null()) return "nil";
  return v.dump();
}

void dumpInto(const nlohmann::json& v, const std::string& name, const std::string& indent,
              std::size_t depth) {
  if (!v.is_structured()) {
    logLine("- " + indent + name + " = " + scalar(v));
    return;
  }
  if (v.empty()) {
    logLine("- " + indent + name + " = {}");
    return;
  }
  // A value built in code can be deeper than anything decoded; the walk stops at the same bound.
  if (depth >= kMaxJsonDepth) {
    logLine("- " + indent + name + " = {...}");
    return;
  }
  logLine("- " + indent + name + " = {");
  std::string inner = indent + "    ";
  if (v.is_array()) {
    // Positions are logged from 1: {"a": [5]} gives "a" = { and, one level deeper, 1 = 5.
    for (size_t i = 0; i < v.size(); ++i) dumpInto(v[i], std::to_string(i + 1), inner, depth + 1);
  } else {
    for (const auto& [k, member] : v.items()) dumpInto(member, "\"" + k + "\"", inner, depth + 1);
  }
  logLine("- " + indent + "}");
}

}  // namespace

void dump(const nlohmann::json& value, const std::string& label) {
  dumpInto(value, "\"" + label + "\"", "", 0);
}

}  // namespace lk
