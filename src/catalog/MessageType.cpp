/*
 * Implements the type descriptor: lookups by name and ancestry, creation and resetting of objects,
 * and the plan that the body codec follows. All of it leans on the slot order with base fields
 * first, which lets a base type work on the leading slots of a derived object.
 */
#include "catalog/MessageType.h"

#include "catalog/Catalogue.h"
#include "catalog/Message.h"
#include "catalog/ObjMgr.h"
#include "runtime/Traceback.h"

namespace lk {

std::string_view ScalarKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::kInt32:
      return "Int32";
    case FieldKind::kUInt32:
      return "UInt32";
    case FieldKind::kInt16:
      return "Int16";
    case FieldKind::kInt64:
      return "Int64";
    case FieldKind::kUInt64:
      return "UInt64";
    case FieldKind::kDouble:
      return "Double";
    case FieldKind::kString:
      return "String";
    case FieldKind::kBoolean:
      return "Boolean";
    case FieldKind::kNullableInt32:
      return "Nullable<Int32>";
    default:
      return "";
  }
}

bool MessageType::isA(const MessageType* other) const {
  // Compares descriptors by address, so an equally named type from another catalogue does not
  // match. A null `other` gives false.
  for (const MessageType* t = this; t; t = t->base_)
    if (t == other) return true;
  return false;
}

int MessageType::fieldIndex(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

// Shares ownership of the catalogue while pointing at this descriptor, so the catalogue must
// itself be held by a shared_ptr.
TypePtr MessageType::ptr() const { return TypePtr(catalogue_->shared_from_this(), this); }

MessagePtr MessageType::Create() const { return Create(MessageGraph::Make()); }

MessagePtr MessageType::Create(const std::shared_ptr<MessageGraph>& graph) const {
  return graph->New(*this).self();
}

void MessageType::Create(Message& existing) const {
  if (!existing.type().isA(this))
    Raise(name_ + ".Create: the object is a " + existing.typeName() + ", not a " + name_);
  // Covers only this type's slots: with 3 fields here and 5 in the object's derived type, slots 3
  // and 4 keep their values.
  fillDefaults(existing, 0, all_.size());
}

void MessageType::fillDefaults(Message& m, size_t from, size_t to) const {
  for (size_t i = from; i < to; ++i) {
    const FieldDef& f = *all_[i];
    m.slots_[i] = DefaultSlot(f.type, f.type.kind, f.defaultValue, m);
  }
}

void MessageType::buildPlan() {
  runs_.clear();
  owned_.clear();
  for (size_t i = 0; i < all_.size(); ++i) {
    const FieldType& ft = all_[i]->type;
    const auto slot = static_cast<uint32_t>(i);
    if (ft.kind == FieldKind::kString || ft.kind >= FieldKind::kShared) owned_.push_back(slot);
    const bool scalar = ft.kind < FieldKind::kShared;
    if (scalar && !runs_.empty() && runs_.back().kind == ft.kind) {
      ++runs_.back().count;
      continue;
    }
    runs_.push_back({ft.kind, ft.elem, slot, 1, 0, ft.target});
  }
  // Walks backwards so each run learns what follows it. For Int32, Int32, String, Boolean the
  // `rest` values are 1, 1 and 0, and `fixedBytes_` is 2 * 5 + 0 + 1 = 11.
  uint32_t rest = 0;
  for (size_t i = runs_.size(); i-- > 0;) {
    runs_[i].rest = rest;
    rest += MaxWireBytes(runs_[i].kind) * runs_[i].count;
  }
  fixedBytes_ = rest;
}

}  // namespace lk
