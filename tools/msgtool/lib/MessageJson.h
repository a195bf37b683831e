#pragma once
// Message objects as JSON, for msgtool and for anyone debugging the protocol.
//
// The form: an object per message with "__type" naming its type and one member per field, in
// declared order. Integers are JSON integers (64-bit ones too; a decimal string is accepted
// on input); Double is a number, or "NaN", "Infinity", "-Infinity"; Nullable<Int32> is null
// or a number; Boolean is true or false; a list is an array. A Shared field is null or a
// nested object with its own "__type"; a reference back to an object already written is
// {"__ref": N}, N being the object's index in the package (the root is 1, the others count
// from 2 in the order they first appear). A value record is a nested object whose "__type"
// may be left out on input. Input members that are not fields are refused; fields left out
// keep their defaults.
#include <nlohmann/json.hpp>

#include <string>

#include "catalog/Message.h"
#include "catalog/TypeRegistry.h"

namespace lk::msgtool {

using Json = nlohmann::ordered_json;

Json MessageToJson(const Message& root);

struct [[nodiscard]] JsonToMessage {
  MessagePtr message;
  std::string error;  // "$.self.id: ..." when the JSON does not fit the type
  bool ok() const { return message != nullptr; }
};
// Builds a message of `rootType` (or of the type its "__type" names, which must then be
// `rootType`) from JSON, every object in one graph.
JsonToMessage MessageFromJson(const Json& json, const MessageType& rootType,
                              const TypeRegistry& registry);

}  // namespace lk::msgtool
