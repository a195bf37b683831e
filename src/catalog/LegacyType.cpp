/*
 * Reads, writes and creates objects whose members are held by name. LegacyType walks its field
 * list in declared order on both the read and the write side, so the two agree on layout without
 * field names in the buffer. Every member access goes through `owner`, which searches the object
 * and then its prototypes.
 */
#include "catalog/LegacyType.h"

namespace lk {

std::shared_ptr<LegacyObject> LegacyType::Create() const {
  auto o = std::make_shared<LegacyObject>();
  // shared_from_this needs the type itself to be held by a shared_ptr.
  o->proto_ = shared_from_this();
  for (const LegacyField& f : fields_)
    o->members_[f.name] = f.kind == LegacyKind::kString ? LegacyValue() : LegacyValue(int64_t{0});
  return o;
}

void LegacyType::FromBBuffer(BBuffer& bb, LegacyObject& o) const {
  for (const LegacyField& f : fields_) {
    switch (f.kind) {
      case LegacyKind::kInt32:
        o.set(f.name, int64_t{bb.ReadInt32()});
        break;
      case LegacyKind::kInt64:
        o.set(f.name, bb.ReadInt64());
        break;
      case LegacyKind::kString: {
        auto s = bb.ReadObject();
        // A null text is stored as a null member, apart from the empty text.
        o.set(f.name, s ? LegacyValue(std::move(*s)) : LegacyValue());
        break;
      }
    }
  }
}

void LegacyType::ToBBuffer(BBuffer& bb, const LegacyObject& o) const {
  for (const LegacyField& f : fields_) {
    // Goes through the prototypes, so a derived object writes inherited values; a member that is
    // missing or of another kind is written as 0 or null.
    LegacyValue v = o.get(f.name);
    switch (f.kind) {
      case LegacyKind::kInt32: {
        auto p = std::get_if<int64_t>(&v);
        bb.WriteInt32(static_cast<int32_t>(p ? *p : 0));
        break;
      }
      case LegacyKind::kInt64: {
        auto p = std::get_if<int64_t>(&v);
        bb.WriteInt64(p ? *p : 0);
        break;
      }
      case LegacyKind::kString: {
        auto p = std::get_if<std::string>(&v);
        bb.WriteObject(p ? std::optional<std::string>(*p) : std::nullopt);
        break;
      }
    }
  }
}

// The chain always ends: Derive sets the prototype only on a new object.
LegacyObject* LegacyObject::owner(const std::string& name) {
  for (LegacyObject* o = this; o; o = o->prototype_.get())
    if (o->members_.count(name)) return o;
  return nullptr;
}

LegacyValue LegacyObject::get(const std::string& name) const {
  LegacyObject* o = const_cast<LegacyObject*>(this)->owner(name);
  return o ? o->members_.at(name) : LegacyValue();
}

void LegacyObject::set(const std::string& name, LegacyValue v) {
  LegacyObject* o = owner(name);
  (o ? o : this)->members_[name] = std::move(v);
}

std::shared_ptr<LegacyObject> LegacyObject::Derive(std::shared_ptr<LegacyObject> prototype) {
  auto o = std::make_shared<LegacyObject>();
  o->prototype_ = std::move(prototype);
  return o;
}

}  // namespace lk
