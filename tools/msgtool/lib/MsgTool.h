#pragma once
// msgtool: encodes JSON to package bytes and back for any catalogue type, and lists the types.
//
//   msgtool [--resources DIR] encode TYPE JSON    lowercase hex of the package body
//   msgtool [--resources DIR] decode HEX          the message as JSON; exit 1 with the read code
//   msgtool [--resources DIR] list [--json] [MODULE...]
//
// The catalogues come from DIR/src/launcherkit/src/base/ (DIR defaults to the source tree's
// assets/): every catalogue module the launcher knows whose file is there, in the launcher's
// order, slot_com last. JSON or HEX given as "-" is read from standard input. Exit codes: 0
// done, 1 the package does not read, 2 anything else (usage, a catalogue that fails to load,
// JSON that does not fit the type).
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace lk::msgtool {

int RunMsgTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace lk::msgtool
