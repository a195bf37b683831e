#pragma once
// A method signature in JNI notation, as the Android bridge takes it: "(", one type code per
// argument, ")", then the code of the result. The codes in use are `Ljava/lang/String;`
// (text), `I` (integer, also a callback handle), `F` (float), `Z` (boolean) and, for the
// result only, `V` (no result). Any other code makes the signature invalid, so a call with
// it cannot be made.
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host/HostValues.h"

namespace lk::bridge {

enum class JniType { String, Int, Float, Bool, Void };

struct JniSignature {
  std::vector<JniType> args;
  JniType result = JniType::Void;

  static std::optional<JniSignature> parse(std::string_view sig);

  // Whether the scripts' arguments fit: one per code, texts for `Ljava/lang/String;`,
  // integers or callbacks for `I`, floats or integers for `F`, booleans for `Z`.
  bool accepts(const JniArgs& given) const;
  // Whether a host's answer fits the result code (nothing for `V`).
  bool fitsResult(const JniValue& v) const;
};

}  // namespace lk::bridge
