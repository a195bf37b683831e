#pragma once
// `dump(value, label)`: writes a value to the log as an indented tree, one line per member,
// under a label, the way the launcher's scripts dumped tables. Objects list their members
// by name, arrays by 1-based position; texts stand in double quotes.
//
// A dump shows everything it is given: callers leave secrets out before they dump.
#include <string>

#include <nlohmann/json.hpp>

namespace lk {

void dump(const nlohmann::json& value, const std::string& label);

}  // namespace lk
