#pragma once
// A message type: the descriptor that a catalogue schema line defines.
//
// A descriptor has its `typeName`, its `typeId` (absent for a value record), an optional base
// type and its own fields in declared order. `Create`, `Read` and `Write` are driven by that
// table: a derived type's objects carry the base's fields first, and reading or writing runs
// over the base's fields before the type's own. Descriptors belong to the catalogue that
// defined them; a TypePtr keeps that catalogue (and the catalogues it refers to) alive, so an
// object made before a reload keeps its old type for as long as it lives.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/Slot.h"

namespace lk {

class Catalogue;
class Message;
class MessageGraph;
class MessageType;
class ObjMgr;
class BodyReader;
class BodyWriter;

using TypePtr = std::shared_ptr<const MessageType>;
using MessagePtr = std::shared_ptr<Message>;

enum class FieldKind : uint8_t {
  kInt32,
  kUInt32,
  kInt16,
  kInt64,
  kUInt64,
  kDouble,
  kString,
  kBoolean,
  kNullableInt32,
  kShared,  // Shared<T>: a reference to an object of a message type, or null
  kRecord,  // a value record, embedded inline
  kList,    // List<E>
};

// The schema's spelling of a scalar kind ("Int32"), or "" for the composite kinds.
std::string_view ScalarKindName(FieldKind kind);

// The most bytes one value of a fixed-width kind takes on the wire, or 0 for a kind whose size
// depends on the value (a text, an object). For a list: its count (the elements make room for
// themselves).
constexpr uint32_t MaxWireBytes(FieldKind kind) {
  switch (kind) {
    case FieldKind::kInt16:
      return 3;
    case FieldKind::kInt32:
    case FieldKind::kUInt32:
      return 5;
    case FieldKind::kNullableInt32:
      return 6;
    case FieldKind::kInt64:
    case FieldKind::kUInt64:
      return 10;
    case FieldKind::kDouble:
      return 8;
    case FieldKind::kBoolean:
      return 1;
    case FieldKind::kList:
      return 5;
    default:
      return 0;
  }
}

// A declared field type. For a list, `elem` is the element's kind and `target` the element's
// type when the element is Shared<T> or a value record.
struct FieldType {
  FieldKind kind = FieldKind::kInt32;
  FieldKind elem = FieldKind::kInt32;
  const MessageType* target = nullptr;
  std::string text;  // as written in the schema: "List<Shared<PKG_ClassDef_Vip>>"

  // The kind of one value: the element kind for a list, else the field's own kind.
  FieldKind valueKind() const { return kind == FieldKind::kList ? elem : kind; }
};

struct FieldDef {
  std::string name;
  FieldType type;
  Slot defaultValue;        // the scalar default (the zero of the type unless the schema says)
  std::string defaultText;  // the schema's `= value`, or ""
  bool secret = false;      // left out of dumps
  int line = 0;             // schema line, for messages
};

// Consecutive slots of one scalar kind, read and written by one tight loop; every Shared,
// value-record and list slot is a run of its own. The runs are what reading and writing
// need of a type's fields, kept apart from the rest of their description so that a pass over
// an object stays in a few cache lines.
struct FieldRun {
  FieldKind kind;
  FieldKind elem;                // a list's element kind
  uint32_t first;                // slot index of the run's first field
  uint32_t count;                // fields in the run
  uint32_t rest;                 // most bytes the fixed-width values of the later runs take
  const MessageType* target;     // Shared<T>, value record, or a list of either: T
};

class MessageType {
 public:
  const std::string& typeName() const { return name_; }
  std::optional<uint16_t> typeId() const {
    return id_ ? std::optional<uint16_t>(id_) : std::nullopt;
  }
  bool isRecord() const { return id_ == 0; }
  const MessageType* base() const { return base_; }
  // True when this is `other` or derives from it.
  bool isA(const MessageType* other) const;

  // Own fields, in declared order.
  const std::vector<FieldDef>& ownFields() const { return own_; }
  // Every field of an object, base fields first: the object's slot order.
  const std::vector<const FieldDef*>& fields() const { return all_; }
  // Slot index of a field by name, or -1.
  int fieldIndex(std::string_view name) const;

  const Catalogue& catalogue() const { return *catalogue_; }
  // A shared pointer to this descriptor that keeps its catalogue alive.
  TypePtr ptr() const;
  int line() const { return line_; }

  // A new object with every field at its default, in a graph of its own.
  MessagePtr Create() const;
  // A new object in `graph`, so that objects made together can reference each other in
  // cycles without keeping each other alive.
  MessagePtr Create(const std::shared_ptr<MessageGraph>& graph) const;
  // Resets the fields of this type (its base's first) on an existing object and keeps the
  // object's type. Raises unless the object is of this type or of a type derived from it.
  void Create(Message& existing) const;

  // Fills `self` from `om.d`: 0, or the first non-zero code.
  int Read(Message& self, ObjMgr& om) const;
  // Appends `self`'s fields to `om.d`.
  void Write(const Message& self, ObjMgr& om) const;

 private:
  friend class CatalogueParserAccess;
  friend class Message;
  friend class MessageGraph;
  friend class ObjMgr;
  friend class BodyReader;
  friend class BodyWriter;

  void fillDefaults(Message& m, size_t from, size_t to) const;
  // Derives what reading, writing and freeing need from the laid-out fields (`all_`): the
  // runs, the bytes of the fixed-width values, the slots that own memory.
  void buildPlan();

  std::string name_;
  uint16_t id_ = 0;
  const MessageType* base_ = nullptr;
  std::vector<FieldDef> own_;
  std::vector<const FieldDef*> all_;
  std::vector<FieldRun> runs_;   // all_ in runs
  uint32_t fixedBytes_ = 0;      // most bytes all fixed-width values of an object take
  std::vector<uint32_t> owned_;  // slots of texts, objects and lists: what freeing visits
  std::map<std::string, int, std::less<>> index_;
  const Catalogue* catalogue_ = nullptr;
  int line_ = 0;
};

}  // namespace lk
