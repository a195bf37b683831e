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
  for (const MessageType* t = this; t; t = t->base_)
    if (t == other) return true;
  return false;
}

int MessageType::fieldIndex(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

TypePtr MessageType::ptr() const { return TypePtr(catalogue_->shared_from_this(), this); }

MessagePtr MessageType::Create() const { return Create(MessageGraph::Make()); }

MessagePtr MessageType::Create(const std::shared_ptr<MessageGraph>& graph) const {
  return graph->New(*this).self();
}

void MessageType::Create(Message& existing) const {
  if (!existing.type().isA(this))
    Raise(name_ + ".Create: the object is a " + existing.typeName() + ", not a " + name_);
  fillDefaults(existing, 0, all_.size());
}

void MessageType::fillDefaults(Message& m, size_t from, size_t to) const {
  for (size_t i = from; i < to; ++i) {
    const FieldDef& f = *all_[i];
    m.slots_[i] = DefaultSlot(f.type, f.type.kind, f.defaultValue, m);
  }
}

namespace {

int64_t SlotInt(const Slot& s) {
  if (auto p = std::get_if<int64_t>(&s.v)) return *p;
  if (auto p = std::get_if<uint64_t>(&s.v)) return static_cast<int64_t>(*p);
  return 0;
}

uint64_t SlotUInt(const Slot& s) {
  if (auto p = std::get_if<uint64_t>(&s.v)) return *p;
  if (auto p = std::get_if<int64_t>(&s.v)) return static_cast<uint64_t>(*p);
  return 0;
}

Message* SlotObject(const Slot& s) {
  auto p = std::get_if<ObjRef>(&s.v);
  return p ? p->ptr : nullptr;
}

// Reads one value of `kind` into `out`. `holder` is the object the value belongs to: value
// records are made in its graph and references are stored as it stores them.
int ReadValue(FieldKind kind, const FieldType& t, Slot& out, Message& holder, ObjMgr& om) {
  WireData& d = *om.d;
  switch (kind) {
    case FieldKind::kInt32: {
      auto r = d.Rvi32();
      if (!r.ok()) return r.code;
      out.v = static_cast<int64_t>(r.value);
      return 0;
    }
    case FieldKind::kUInt32: {
      auto r = d.Rvu32();
      if (!r.ok()) return r.code;
      out.v = static_cast<uint64_t>(r.value);
      return 0;
    }
    case FieldKind::kInt16: {
      auto r = d.Rvi16();
      if (!r.ok()) return r.code;
      out.v = static_cast<int64_t>(r.value);
      return 0;
    }
    case FieldKind::kInt64: {
      auto r = d.Rvi64();
      if (!r.ok()) return r.code;
      out.v = r.value;
      return 0;
    }
    case FieldKind::kUInt64: {
      auto r = d.Rvu64();
      if (!r.ok()) return r.code;
      out.v = r.value;
      return 0;
    }
    case FieldKind::kDouble: {
      auto r = d.Rd();
      if (!r.ok()) return r.code;
      out.v = r.value;
      return 0;
    }
    case FieldKind::kString: {
      auto r = d.Rstr();
      if (!r.ok()) return r.code;
      out.v = std::move(r.value);
      return 0;
    }
    case FieldKind::kBoolean: {
      auto r = d.Rb();
      if (!r.ok()) return r.code;
      out.v = r.value;
      return 0;
    }
    case FieldKind::kNullableInt32: {
      auto r = d.Rnvi32();
      if (!r.ok()) return r.code;
      if (r.value)
        out.v = static_cast<int64_t>(*r.value);
      else
        out.v = std::monostate{};
      return 0;
    }
    case FieldKind::kShared: {
      Message* m = nullptr;
      int code = om.Read(m);
      if (code) return code;
      out.v = holder.refTo(m);
      return 0;
    }
    case FieldKind::kRecord: {
      int code = om.EnterNested();
      if (code) return code;
      Message& r = holder.graph().New(*t.target);
      out.v = holder.refTo(&r);
      code = t.target->Read(r, om);
      om.LeaveNested();
      return code;
    }
    case FieldKind::kList:
      break;
  }
  return 0;
}

void WriteValue(FieldKind kind, const FieldType& t, const Slot& s, ObjMgr& om) {
  WireData& d = *om.d;
  switch (kind) {
    case FieldKind::kInt32:
      d.Wvi32(static_cast<int32_t>(SlotInt(s)));
      return;
    case FieldKind::kUInt32:
      d.Wvu32(static_cast<uint32_t>(SlotUInt(s)));
      return;
    case FieldKind::kInt16:
      d.Wvi16(static_cast<int16_t>(SlotInt(s)));
      return;
    case FieldKind::kInt64:
      d.Wvi64(SlotInt(s));
      return;
    case FieldKind::kUInt64:
      d.Wvu64(SlotUInt(s));
      return;
    case FieldKind::kDouble: {
      auto p = std::get_if<double>(&s.v);
      d.Wd(p ? *p : 0.0);
      return;
    }
    case FieldKind::kString: {
      auto p = std::get_if<std::string>(&s.v);
      d.Wstr(p ? std::string_view(*p) : std::string_view());
      return;
    }
    case FieldKind::kBoolean: {
      auto p = std::get_if<bool>(&s.v);
      d.Wb(p && *p);
      return;
    }
    case FieldKind::kNullableInt32: {
      auto p = std::get_if<int64_t>(&s.v);
      d.Wnvi32(p ? std::optional<int32_t>(static_cast<int32_t>(*p)) : std::nullopt);
      return;
    }
    case FieldKind::kShared:
      om.Write(SlotObject(s));
      return;
    case FieldKind::kRecord: {
      Message* r = SlotObject(s);
      if (!r) Raise("value record of type " + t.target->typeName() + " missing");
      om.WriteRecord(*r);
      return;
    }
    case FieldKind::kList:
      return;
  }
}

}  // namespace

int MessageType::Read(Message& self, ObjMgr& om) const {
  // The slots are laid out base first, so one pass over them runs the base's reads before
  // the type's own, as the generated form does.
  WireData& d = *om.d;
  const size_t n = all_.size();
  for (size_t i = 0; i < n; ++i) {
    const FieldType& t = all_[i]->type;
    Slot& s = self.slots_[i];
    if (t.kind != FieldKind::kList) {
      if (int code = ReadValue(t.kind, t, s, self, om)) return code;
      continue;
    }
    auto count = d.Rvu32();
    if (!count.ok()) return count.code;
    // Checked before anything is made: a hostile count costs nothing.
    if (count.value > d.GetLeft()) return kReadListTooLong;
    s.v = SlotList{};
    SlotList& list = std::get<SlotList>(s.v);
    list.reserve(count.value);
    for (uint32_t k = 0; k < count.value; ++k) {
      list.emplace_back();
      if (int code = ReadValue(t.elem, t, list.back(), self, om)) return code;
    }
  }
  return 0;
}

void MessageType::Write(const Message& self, ObjMgr& om) const {
  WireData& d = *om.d;
  const size_t n = all_.size();
  for (size_t i = 0; i < n; ++i) {
    const FieldType& t = all_[i]->type;
    const Slot& s = self.slots_[i];
    if (t.kind != FieldKind::kList) {
      WriteValue(t.kind, t, s, om);
      continue;
    }
    auto list = std::get_if<SlotList>(&s.v);
    if (!list) {
      d.Wu8(0);
      continue;
    }
    d.Wvu32(static_cast<uint32_t>(list->size()));
    for (const Slot& e : *list) WriteValue(t.elem, t, e, om);
  }
}

}  // namespace lk
