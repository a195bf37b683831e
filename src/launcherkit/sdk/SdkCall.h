#pragma once
// What the analytics back-ends share: the text form of the values they send, and the host
// call convention of the two SDKs that live in the Android host (Singular and Firebase).
//
// An SDK call answers nothing on every system but Android and when the host lacks the
// method (an older host; the call is then dropped with a log line and never made), false
// when the call fails, and otherwise the host's boolean (nothing for a method without
// result).
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/host/HostValues.h"

namespace lk::sdk {

// An amount or a user id as the caller gave it: a number, a text, or null for absent.
using Value = nlohmann::json;

// The text form: integers in full, other numbers with up to 14 significant digits and no
// trailing zeros (100 gives "100", 12.5 gives "12.5"), null gives "nil", a text stays.
std::string textOf(const Value& v);

// The arguments object as the SDKs receive it: "{}" for null or an empty object, else the
// JSON writer's text (which writes any value: bytes that are not UTF-8 become U+FFFD).
std::string argsText(const nlohmann::json& args);

// One call of an SDK method of the activity class. `backend` names the back-end in the
// missing-method line ("Singular: old apk, dont support " + method); `logBefore` is logged
// right before the call is made.
std::optional<bool> callSdkMethod(const std::string& backend, const std::string& method,
                                  const std::string& sig, const bridge::JniArgs& args,
                                  const std::string& logBefore);

// eventJSON of a back-end: dumps the name and the arguments under backend + ":eventJSON",
// then calls `method` with the name and argsText(args).
std::optional<bool> sendEventJSON(const std::string& backend, const std::string& method,
                                  const Value& eventName, const nlohmann::json& args);

}  // namespace lk::sdk
