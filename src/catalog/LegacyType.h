#pragma once
// Types and objects of the older, BBuffer-based message form.
//
// A LegacyType has a name, a type id of this form and fields of three kinds: Int32 and Int64
// (default 0) and String (default null, not the empty text). `Create` makes an object that
// names its type in `__proto`; `FromBBuffer` and `ToBBuffer` read and write the fields in
// declared order. An object can stand as the prototype of another (`Derive`): the other's
// reads and writes of members it lacks go to this one.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "catalog/BBuffer.h"

namespace lk {

class LegacyObject;

enum class LegacyKind { kInt32, kInt64, kString };

struct LegacyField {
  std::string name;
  LegacyKind kind;
};

class LegacyType : public std::enable_shared_from_this<LegacyType> {
 public:
  LegacyType(std::string name, int32_t id, std::vector<LegacyField> fields)
      : name_(std::move(name)), id_(id), fields_(std::move(fields)) {}

  const std::string& typeName() const { return name_; }
  int32_t typeId() const { return id_; }
  const std::vector<LegacyField>& fields() const { return fields_; }

  std::shared_ptr<LegacyObject> Create() const;
  void FromBBuffer(BBuffer& bb, LegacyObject& o) const;
  void ToBBuffer(BBuffer& bb, const LegacyObject& o) const;

 private:
  std::string name_;
  int32_t id_;
  std::vector<LegacyField> fields_;
};

// A member value: null, an integer, or a text.
using LegacyValue = std::variant<std::monostate, int64_t, std::string>;

class LegacyObject {
 public:
  // The type the object was created by, or nullptr for a derived object.
  const std::shared_ptr<const LegacyType>& proto() const { return proto_; }

  // A member, looked up through the prototypes; null when none has it.
  LegacyValue get(const std::string& name) const;
  // Sets the member where it is found (this object or a prototype), else on this object.
  void set(const std::string& name, LegacyValue v);
  bool hasOwn(const std::string& name) const { return members_.count(name) != 0; }

  // A new empty object whose missing members are this object's.
  static std::shared_ptr<LegacyObject> Derive(std::shared_ptr<LegacyObject> prototype);

 private:
  friend class LegacyType;
  LegacyObject* owner(const std::string& name);

  std::shared_ptr<const LegacyType> proto_;
  std::shared_ptr<LegacyObject> prototype_;
  std::map<std::string, LegacyValue> members_;
};

}  // namespace lk
