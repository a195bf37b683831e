#include "catalog/MessageType.h"

#include <algorithm>
#include <cstring>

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
  if (auto p = s.get_if<int64_t>()) return *p;
  if (auto p = s.get_if<uint64_t>()) return static_cast<int64_t>(*p);
  return 0;
}

uint64_t SlotUInt(const Slot& s) {
  if (auto p = s.get_if<uint64_t>()) return *p;
  if (auto p = s.get_if<int64_t>()) return static_cast<uint64_t>(*p);
  return 0;
}

Message* SlotObject(const Slot& s) {
  auto p = s.get_if<ObjRef>();
  return p ? p->ptr : nullptr;
}

// Reads a shared reference or a value record into `out`, out of line like its writing twin.
[[gnu::noinline]] int ReadObjectValue(FieldKind kind, const FieldOp& t, Slot& out, Message& holder,
                                      ObjMgr& om) {
  if (kind == FieldKind::kShared) {
    Message* m = nullptr;
    int code = om.Read(m);
    if (code) return code;
    out.set(holder.refTo(m));
    return 0;
  }
  int code = om.EnterNested();
  if (code) return code;
  Message& r = holder.graph().New(*t.target);
  out.set(holder.refTo(&r));
  code = t.target->Read(r, om);
  om.LeaveNested();
  return code;
}

// Reads one value of `kind` into `out`. `holder` is the object the value belongs to: value
// records are made in its graph and references are stored as it stores them.
[[gnu::always_inline]] inline int ReadValue(FieldKind kind, const FieldOp& t, Slot& out,
                                            Message& holder, ObjMgr& om) {
  WireData& d = *om.d;
  switch (kind) {
    case FieldKind::kInt32: {
      auto r = d.Rvi32();
      if (!r.ok()) return r.code;
      out.set(static_cast<int64_t>(r.value));
      return 0;
    }
    case FieldKind::kUInt32: {
      auto r = d.Rvu32();
      if (!r.ok()) return r.code;
      out.set(static_cast<uint64_t>(r.value));
      return 0;
    }
    case FieldKind::kInt16: {
      auto r = d.Rvi16();
      if (!r.ok()) return r.code;
      out.set(static_cast<int64_t>(r.value));
      return 0;
    }
    case FieldKind::kInt64: {
      auto r = d.Rvi64();
      if (!r.ok()) return r.code;
      out.set(r.value);
      return 0;
    }
    case FieldKind::kUInt64: {
      auto r = d.Rvu64();
      if (!r.ok()) return r.code;
      out.set(r.value);
      return 0;
    }
    case FieldKind::kDouble: {
      auto r = d.Rd();
      if (!r.ok()) return r.code;
      out.set(r.value);
      return 0;
    }
    case FieldKind::kString: {
      auto r = d.Rstr();
      if (!r.ok()) return r.code;
      out.set(std::move(r.value));
      return 0;
    }
    case FieldKind::kBoolean: {
      auto r = d.Rb();
      if (!r.ok()) return r.code;
      out.set(r.value);
      return 0;
    }
    case FieldKind::kNullableInt32: {
      auto r = d.Rnvi32();
      if (!r.ok()) return r.code;
      if (r.value)
        out.set(static_cast<int64_t>(*r.value));
      else
        out.setNull();
      return 0;
    }
    case FieldKind::kShared:
    case FieldKind::kRecord:
      return ReadObjectValue(kind, t, out, holder, om);
    case FieldKind::kList:
      break;
  }
  return 0;
}

template <FieldKind K>
int ReadRun(Slot* s, uint32_t n, const FieldOp& t, Message& self, ObjMgr& om) {
  for (uint32_t k = 0; k < n; ++k)
    if (int code = ReadValue(K, t, s[k], self, om)) return code;
  return 0;
}

}  // namespace

int MessageType::Read(Message& self, ObjMgr& om) const {
  // The slots are laid out base first, so one pass over them runs the base's reads before
  // the type's own, as the generated form does.
  WireData& d = *om.d;
  for (const FieldRun& r : runs_) {
    const FieldOp& t = r.op;
    Slot* s = self.slots_ + r.first;
    int code = 0;
    switch (t.kind) {
      case FieldKind::kInt32:
        code = ReadRun<FieldKind::kInt32>(s, r.count, t, self, om);
        break;
      case FieldKind::kUInt32:
        code = ReadRun<FieldKind::kUInt32>(s, r.count, t, self, om);
        break;
      case FieldKind::kInt16:
        code = ReadRun<FieldKind::kInt16>(s, r.count, t, self, om);
        break;
      case FieldKind::kInt64:
        code = ReadRun<FieldKind::kInt64>(s, r.count, t, self, om);
        break;
      case FieldKind::kUInt64:
        code = ReadRun<FieldKind::kUInt64>(s, r.count, t, self, om);
        break;
      case FieldKind::kDouble:
        code = ReadRun<FieldKind::kDouble>(s, r.count, t, self, om);
        break;
      case FieldKind::kString:
        code = ReadRun<FieldKind::kString>(s, r.count, t, self, om);
        break;
      case FieldKind::kBoolean:
        code = ReadRun<FieldKind::kBoolean>(s, r.count, t, self, om);
        break;
      case FieldKind::kNullableInt32:
        code = ReadRun<FieldKind::kNullableInt32>(s, r.count, t, self, om);
        break;
      case FieldKind::kShared:
      case FieldKind::kRecord:
        code = ReadValue(t.kind, t, *s, self, om);
        break;
      case FieldKind::kList: {
        auto count = d.Rvu32();
        if (!count.ok()) return count.code;
        // Checked before anything is made: a hostile count costs nothing.
        if (count.value > d.GetLeft()) return kReadListTooLong;
        SlotList& list = s->setList();
        list.reserve(count.value);
        for (uint32_t k = 0; k < count.value; ++k) {
          list.emplace_back();
          if (int c = ReadValue(t.elem, t, list.back(), self, om)) {
            list.pop_back();  // a list holds only values that were read
            return c;
          }
        }
        break;
      }
    }
    if (code) return code;
  }
  return 0;
}

// Scalars are encoded straight into the buffer through a cursor held in registers; the
// buffer learns where the bytes end only before a nested object writes and at the end.
class WriteCursor {
 public:
  explicit WriteCursor(WireData& d) : d_(d) { resume(); }
  // Each write makes room for itself unless the caller made room for a whole run (kRoom).
  template <bool kRoom = true>
  void varint(uint64_t v) {
    if constexpr (kRoom) room(10);
    if (v < 0x80) {
      *p_++ = static_cast<uint8_t>(v);
      return;
    }
    p_ += WireData::EncodeVarint(p_, v);
  }
  template <bool kRoom = true>
  void byte(uint8_t b) {
    if constexpr (kRoom) room(1);
    *p_++ = b;
  }
  template <bool kRoom = true>
  void dbl(double v) {
    if constexpr (kRoom) room(8);
    p_ += WireData::EncodeDouble(p_, v);
  }
  void str(std::string_view s) {
    varint(s.size());
    room(s.size());
    if (!s.empty()) std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  // Hands the buffer over (to a nested object's writer) ...
  void flush() { d_.WriteEnd(p_); }
  // ... and takes it back.
  void resume() {
    p_ = d_.WriteBegin(kChunk);
    end_ = p_ + kChunk;
  }

  void room(size_t k) {
    if (static_cast<size_t>(end_ - p_) >= k) return;
    d_.WriteEnd(p_);
    const size_t n = std::max(k, kChunk);
    p_ = d_.WriteBegin(n);
    end_ = p_ + n;
  }

 private:
  static constexpr size_t kChunk = 256;
  WireData& d_;
  uint8_t* p_;
  uint8_t* end_;
};

namespace {

[[noreturn, gnu::noinline]] void TooDeep() {
  Raise("ObjMgr:Write: objects nested deeper than " + std::to_string(kMaxReadDepth) +
        " levels could not be read back");
}

// The most bytes one value of a kind takes, or 0 when that depends on the value (a text).
constexpr size_t MaxBytes(FieldKind kind) {
  switch (kind) {
    case FieldKind::kDouble:
      return 8;
    case FieldKind::kBoolean:
      return 1;
    case FieldKind::kNullableInt32:
      return 6;
    case FieldKind::kString:
      return 0;
    default:
      return 10;
  }
}

template <bool kRoom = true>
[[gnu::always_inline]] inline void WriteScalar(FieldKind kind, const Slot& s, WriteCursor& b) {
  switch (kind) {
    case FieldKind::kInt32:
      b.varint<kRoom>(WireData::ZigZag(static_cast<int32_t>(SlotInt(s)), 32) & 0xFFFFFFFF);
      return;
    case FieldKind::kUInt32:
      b.varint<kRoom>(static_cast<uint32_t>(SlotUInt(s)));
      return;
    case FieldKind::kInt16:
      b.varint<kRoom>(WireData::ZigZag(static_cast<int16_t>(SlotInt(s)), 16) & 0xFFFF);
      return;
    case FieldKind::kInt64:
      b.varint<kRoom>(WireData::ZigZag(SlotInt(s), 64));
      return;
    case FieldKind::kUInt64:
      b.varint<kRoom>(SlotUInt(s));
      return;
    case FieldKind::kDouble: {
      auto p = s.get_if<double>();
      b.dbl<kRoom>(p ? *p : 0.0);
      return;
    }
    case FieldKind::kString: {
      auto p = s.get_if<std::string>();
      b.str(p ? std::string_view(*p) : std::string_view());
      return;
    }
    case FieldKind::kBoolean: {
      auto p = s.get_if<bool>();
      b.byte<kRoom>(p && *p ? 1 : 0);
      return;
    }
    case FieldKind::kNullableInt32: {
      auto p = s.get_if<int64_t>();
      if (!p) {
        b.byte<kRoom>(0);
        return;
      }
      if constexpr (kRoom) b.room(6);
      b.byte<false>(1);
      b.varint<false>(WireData::ZigZag(static_cast<int32_t>(*p), 32) & 0xFFFFFFFF);
      return;
    }
    default:
      return;
  }
}

}  // namespace

void MessageType::Write(const Message& self, ObjMgr& om) const {
  WriteCursor c(*om.d);
  writeBody(self, om, c);
  c.flush();
}

void MessageType::writeShared(const Message* o, ObjMgr& om, WriteCursor& c) {
  if (!o) {
    c.byte(0);
    return;
  }
  if (o->writeGen_ == om.gen_) {
    c.varint(o->writeIndex_);
    return;
  }
  const MessageType& t = *o->type_;
  if (!t.id_) Raise("ObjMgr:Write: the value record " + t.typeName() + " cannot be shared");
  // Numbered before its body, so a reference back to it from inside is written as its index.
  o->writeGen_ = om.gen_;
  o->writeIndex_ = ++om.len_;
  c.varint(om.len_);
  c.varint(t.id_);
  if (++om.writeDepth_ > kMaxReadDepth) TooDeep();
  t.writeBody(*o, om, c);
  --om.writeDepth_;
}

void MessageType::writeRecord(const Message* r, const FieldOp& t, ObjMgr& om, WriteCursor& c) {
  if (!r) Raise("value record of type " + t.target->typeName() + " missing");
  if (++om.writeDepth_ > kMaxReadDepth) TooDeep();
  r->type_->writeBody(*r, om, c);
  --om.writeDepth_;
}

namespace {
// A run of fixed-width values makes room for all of them at once.
template <FieldKind K>
void WriteRun(const Slot* s, size_t n, WriteCursor& c) {
  if constexpr (MaxBytes(K) == 0) {
    for (size_t k = 0; k < n; ++k) WriteScalar(K, s[k], c);
  } else {
    c.room(MaxBytes(K) * n);
    for (size_t k = 0; k < n; ++k) WriteScalar<false>(K, s[k], c);
  }
}

void WriteScalarList(FieldKind elem, const SlotList& list, WriteCursor& c) {
  switch (elem) {
    case FieldKind::kInt32:
      WriteRun<FieldKind::kInt32>(list.data(), list.size(), c);
      break;
    case FieldKind::kUInt32:
      WriteRun<FieldKind::kUInt32>(list.data(), list.size(), c);
      break;
    case FieldKind::kInt16:
      WriteRun<FieldKind::kInt16>(list.data(), list.size(), c);
      break;
    case FieldKind::kInt64:
      WriteRun<FieldKind::kInt64>(list.data(), list.size(), c);
      break;
    case FieldKind::kUInt64:
      WriteRun<FieldKind::kUInt64>(list.data(), list.size(), c);
      break;
    case FieldKind::kDouble:
      WriteRun<FieldKind::kDouble>(list.data(), list.size(), c);
      break;
    case FieldKind::kString:
      WriteRun<FieldKind::kString>(list.data(), list.size(), c);
      break;
    case FieldKind::kBoolean:
      WriteRun<FieldKind::kBoolean>(list.data(), list.size(), c);
      break;
    case FieldKind::kNullableInt32:
      WriteRun<FieldKind::kNullableInt32>(list.data(), list.size(), c);
      break;
    default:
      break;
  }
}
}  // namespace

void MessageType::writeBody(const Message& self, ObjMgr& om, WriteCursor& c) const {
  for (const FieldRun& r : runs_) {
    const FieldOp& t = r.op;
    const Slot* s = self.slots_ + r.first;
    switch (t.kind) {
      case FieldKind::kInt32:
        WriteRun<FieldKind::kInt32>(s, r.count, c);
        break;
      case FieldKind::kUInt32:
        WriteRun<FieldKind::kUInt32>(s, r.count, c);
        break;
      case FieldKind::kInt16:
        WriteRun<FieldKind::kInt16>(s, r.count, c);
        break;
      case FieldKind::kInt64:
        WriteRun<FieldKind::kInt64>(s, r.count, c);
        break;
      case FieldKind::kUInt64:
        WriteRun<FieldKind::kUInt64>(s, r.count, c);
        break;
      case FieldKind::kDouble:
        WriteRun<FieldKind::kDouble>(s, r.count, c);
        break;
      case FieldKind::kString:
        WriteRun<FieldKind::kString>(s, r.count, c);
        break;
      case FieldKind::kBoolean:
        WriteRun<FieldKind::kBoolean>(s, r.count, c);
        break;
      case FieldKind::kNullableInt32:
        WriteRun<FieldKind::kNullableInt32>(s, r.count, c);
        break;
      case FieldKind::kShared:
        writeShared(SlotObject(*s), om, c);
        break;
      case FieldKind::kRecord:
        writeRecord(SlotObject(*s), t, om, c);
        break;
      case FieldKind::kList: {
        auto list = s->get_if<SlotList>();
        c.varint(list ? list->size() : 0);
        if (!list) break;
        if (t.elem == FieldKind::kShared) {
          for (const Slot& e : *list) writeShared(SlotObject(e), om, c);
        } else if (t.elem == FieldKind::kRecord) {
          for (const Slot& e : *list) writeRecord(SlotObject(e), t, om, c);
        } else {
          WriteScalarList(t.elem, *list, c);
        }
        break;
      }
    }
  }
}

void ObjMgr::Write(const Message* o) {
  WriteCursor c(*d);
  MessageType::writeShared(o, *this, c);
  c.flush();
}

}  // namespace lk
