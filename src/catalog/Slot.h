#pragma once
// The stored value of one field of a message object, or of one element of a list field.
//
// Which alternative a slot holds follows from the field's declared type (see FieldKind):
// signed integers (Int16, Int32, Int64) as int64_t, unsigned ones (UInt32, UInt64) as
// uint64_t, Double as double, String as std::string, Boolean as bool, Nullable<Int32> as
// int64_t or monostate for null, Shared<T> and value records as an ObjRef, lists as a
// SlotList. Code outside the catalogue layer reaches slots through FieldRef, which checks
// every value against the declared type.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace lk {

class Message;
class MessageGraph;

// A reference from a field to another message object. Objects of one graph reference each
// other without ownership, so cycles inside a graph cost nothing; a reference into another
// graph keeps that whole graph alive (`keep`).
struct ObjRef {
  Message* ptr = nullptr;
  std::shared_ptr<MessageGraph> keep;
};

struct Slot;
using SlotList = std::vector<Slot>;

struct Slot {
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, ObjRef, SlotList> v;

  Slot() = default;
  template <class T>
  requires(!std::is_same_v<std::decay_t<T>, Slot>) Slot(T&& value)
      : v(std::forward<T>(value)) {}  // NOLINT(google-explicit-constructor)
};

}  // namespace lk
