// Writing message bodies: the steps of the generated form (MessageType::Write) and of the
// object-graph encoding (ObjMgr's root and shared references), driven by each type's runs of
// fields.
//
// The position in the bytes is a local pointer that every step takes and hands back, never kept
// in memory: a byte stored through a pointer may alias anything, so a position kept in an
// object would be reloaded after every byte. Room is made once per object for all its
// fixed-width values (`fixedBytes_`), and again after each text, object or list (`rest`),
// instead of once per value.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <string>

#include "catalog/Message.h"
#include "catalog/MessageType.h"
#include "catalog/ObjMgr.h"
#include "runtime/Traceback.h"

namespace lk {

namespace {

// Index (up to 5 bytes) and type id (up to 3) of a shared reference.
constexpr size_t kSharedHead = 8;

}  // namespace

class BodyWriter {
 public:
  explicit BodyWriter(ObjMgr& om) : om_(om), d_(*om.d) {}

  uint8_t* begin(size_t n) {
    uint8_t* p = d_.WriteBegin(n);
    end_ = p + d_.WriteRoom();
    return p;
  }
  void finish(uint8_t* p) { d_.WriteEnd(p); }

  uint8_t* body(const MessageType& t, const Message& m, uint8_t* p) {
    return runs(t, m, room(p, t.fixedBytes_));
  }
  uint8_t* shared(const Message* o, uint8_t* p);
  uint8_t* record(const Message* r, const MessageType& declared, uint8_t* p);

  // Room for `n` more bytes at p.
  uint8_t* room(uint8_t* p, size_t n) {
    return static_cast<size_t>(end_ - p) >= n ? p : grow(p, n);
  }

 private:
  [[gnu::noinline]] uint8_t* grow(uint8_t* p, size_t n) {
    d_.WriteEnd(p);
    return begin(std::max<size_t>(n, 256));
  }
  template <FieldKind K>
  uint8_t* scalars(const Slot* s, size_t n, uint8_t* p);
  uint8_t* scalarRun(FieldKind kind, const Slot* s, size_t n, uint8_t* p);
  uint8_t* list(const FieldRun& r, const Slot& s, uint8_t* p);
  // An object's fields, into room made for its fixed-width values.
  uint8_t* runs(const MessageType& t, const Message& m, uint8_t* p);
  void enter() {
    if (++om_.writeDepth_ > kMaxReadDepth) tooDeep();
  }
  void leave() { --om_.writeDepth_; }
  [[noreturn, gnu::noinline]] static void tooDeep() {
    Raise("ObjMgr:Write: objects nested deeper than " + std::to_string(kMaxReadDepth) +
          " levels could not be read back");
  }

  ObjMgr& om_;
  WireData& d_;
  uint8_t* end_ = nullptr;
};

namespace {

[[gnu::always_inline]] inline uint8_t* PutVarint(uint8_t* p, uint64_t v) {
  if (v < 0x80) {
    *p = static_cast<uint8_t>(v);
    return p + 1;
  }
  return p + WireData::EncodeVarint(p, v);
}

uint64_t ZigZag32(uint64_t raw) {
  return WireData::ZigZag(static_cast<int32_t>(raw), 32) & 0xFFFFFFFF;
}

Message* SlotObject(const Slot& s) {
  auto p = s.get_if<ObjRef>();
  return p ? p->ptr : nullptr;
}

// One value of a fixed-width kind, into room made before.
template <FieldKind K>
[[gnu::always_inline]] inline uint8_t* PutScalar(const Slot& s, uint8_t* p) {
  if constexpr (K == FieldKind::kInt32) {
    return PutVarint(p, ZigZag32(s.raw()));
  } else if constexpr (K == FieldKind::kUInt32) {
    return PutVarint(p, static_cast<uint32_t>(s.raw()));
  } else if constexpr (K == FieldKind::kInt16) {
    return PutVarint(p, WireData::ZigZag(static_cast<int16_t>(s.raw()), 16) & 0xFFFF);
  } else if constexpr (K == FieldKind::kInt64) {
    return PutVarint(p, WireData::ZigZag(static_cast<int64_t>(s.raw()), 64));
  } else if constexpr (K == FieldKind::kUInt64) {
    return PutVarint(p, s.raw());
  } else if constexpr (K == FieldKind::kDouble) {
    return p + WireData::EncodeDouble(p, std::bit_cast<double>(s.raw()));
  } else if constexpr (K == FieldKind::kBoolean) {
    auto b = s.get_if<bool>();
    *p = b && *b ? 1 : 0;
    return p + 1;
  } else if constexpr (K == FieldKind::kNullableInt32) {
    if (!s.holds<int64_t>()) {
      *p = 0;
      return p + 1;
    }
    *p = 1;
    return PutVarint(p + 1, ZigZag32(s.raw()));
  }
  return p;
}

}  // namespace

template <FieldKind K>
[[gnu::always_inline]] inline uint8_t* BodyWriter::scalars(const Slot* s, size_t n, uint8_t* p) {
  if constexpr (K == FieldKind::kString) {
    for (size_t k = 0; k < n; ++k) {
      auto text = s[k].get_if<std::string>();
      const size_t len = text ? text->size() : 0;
      p = room(p, len + 5);
      p = PutVarint(p, static_cast<uint32_t>(len));
      if (len) std::memcpy(p, text->data(), len);
      p += len;
    }
  } else {
    for (size_t k = 0; k < n; ++k) p = PutScalar<K>(s[k], p);
  }
  return p;
}

uint8_t* BodyWriter::scalarRun(FieldKind kind, const Slot* s, size_t n, uint8_t* p) {
  switch (kind) {
    case FieldKind::kInt32:
      return scalars<FieldKind::kInt32>(s, n, p);
    case FieldKind::kUInt32:
      return scalars<FieldKind::kUInt32>(s, n, p);
    case FieldKind::kInt16:
      return scalars<FieldKind::kInt16>(s, n, p);
    case FieldKind::kInt64:
      return scalars<FieldKind::kInt64>(s, n, p);
    case FieldKind::kUInt64:
      return scalars<FieldKind::kUInt64>(s, n, p);
    case FieldKind::kDouble:
      return scalars<FieldKind::kDouble>(s, n, p);
    case FieldKind::kString:
      return scalars<FieldKind::kString>(s, n, p);
    case FieldKind::kBoolean:
      return scalars<FieldKind::kBoolean>(s, n, p);
    case FieldKind::kNullableInt32:
      return scalars<FieldKind::kNullableInt32>(s, n, p);
    default:
      return p;
  }
}

[[gnu::always_inline]] inline uint8_t* BodyWriter::shared(const Message* o, uint8_t* p) {
  if (!o) {
    p = room(p, 1);
    *p = 0;
    return p + 1;
  }
  if (o->writeGen_ == om_.gen_) return PutVarint(room(p, 5), o->writeIndex_);
  const MessageType& t = *o->type_;
  if (!t.id_) Raise("ObjMgr:Write: the value record " + t.typeName() + " cannot be shared");
  // One room for the head and the body's fixed-width values.
  p = room(p, kSharedHead + t.fixedBytes_);
  // Numbered before its body, so a reference back to it from inside is written as its index.
  o->writeGen_ = om_.gen_;
  o->writeIndex_ = ++om_.len_;
  p = PutVarint(p, om_.len_);
  p = PutVarint(p, t.id_);
  enter();
  p = runs(t, *o, p);
  leave();
  return p;
}

uint8_t* BodyWriter::list(const FieldRun& r, const Slot& s, uint8_t* p) {
  auto list = s.get_if<SlotList>();
  const size_t n = list ? list->size() : 0;
  p = PutVarint(p, static_cast<uint32_t>(n));
  if (!n) return p;
  if (r.elem == FieldKind::kShared) {
    for (const Slot& e : *list) p = shared(SlotObject(e), p);
  } else if (r.elem == FieldKind::kRecord) {
    for (const Slot& e : *list) p = record(SlotObject(e), *r.target, p);
  } else {
    if (MaxWireBytes(r.elem)) p = room(p, MaxWireBytes(r.elem) * n);
    p = scalarRun(r.elem, list->data(), n, p);
  }
  return room(p, r.rest);
}

uint8_t* BodyWriter::runs(const MessageType& t, const Message& m, uint8_t* p) {
  // Threaded dispatch: every case jumps straight to the next run's case, so each case has a
  // jump of its own for the branch predictor to learn (what follows an Int32 in this type),
  // instead of one shared jump that sees every kind.
  static constexpr void* kCase[] = {&&i32, &&u32, &&i16, &&i64, &&u64, &&dbl,
                                    &&str, &&bln, &&nul, &&shr, &&rec, &&lst};
  static_assert(std::size(kCase) == static_cast<size_t>(FieldKind::kList) + 1);
  const FieldRun* r = t.runs_.data();
  const FieldRun* const last = r + t.runs_.size();
  const Slot* const slots = m.slots_;
  if (r == last) return p;
#define LK_NEXT_RUN                                  \
  do {                                               \
    if (++r == last) return p;                       \
    goto* kCase[static_cast<size_t>(r->kind)];       \
  } while (0)
#define LK_FIXED_RUN(label, K)                              \
  label:                                                    \
  p = scalars<FieldKind::K>(slots + r->first, r->count, p); \
  LK_NEXT_RUN;
  goto* kCase[static_cast<size_t>(r->kind)];
  // Fixed-width values write into the room made for the whole object; everything else makes
  // its own and then room for the fixed-width values after it.
  LK_FIXED_RUN(i32, kInt32)
  LK_FIXED_RUN(u32, kUInt32)
  LK_FIXED_RUN(i16, kInt16)
  LK_FIXED_RUN(i64, kInt64)
  LK_FIXED_RUN(u64, kUInt64)
  LK_FIXED_RUN(dbl, kDouble)
  LK_FIXED_RUN(bln, kBoolean)
  LK_FIXED_RUN(nul, kNullableInt32)
str:
  p = scalars<FieldKind::kString>(slots + r->first, r->count, p);
  p = room(p, r->rest);
  LK_NEXT_RUN;
shr:
  p = shared(SlotObject(slots[r->first]), p);
  p = room(p, r->rest);
  LK_NEXT_RUN;
rec:
  p = record(SlotObject(slots[r->first]), *r->target, p);
  p = room(p, r->rest);
  LK_NEXT_RUN;
lst:
  p = list(*r, slots[r->first], p);
  LK_NEXT_RUN;
#undef LK_FIXED_RUN
#undef LK_NEXT_RUN
}

uint8_t* BodyWriter::record(const Message* r, const MessageType& declared, uint8_t* p) {
  if (!r) Raise("value record of type " + declared.typeName() + " missing");
  enter();
  p = body(*r->type_, *r, p);
  leave();
  return p;
}

void MessageType::Write(const Message& self, ObjMgr& om) const {
  BodyWriter w(om);
  w.finish(w.body(*this, self, w.begin(fixedBytes_)));
}

void ObjMgr::Write(const Message* o) {
  BodyWriter w(*this);
  w.finish(w.shared(o, w.begin(kSharedHead)));
}

void ObjMgr::WriteRecord(const Message& r) {
  BodyWriter w(*this);
  w.finish(w.record(&r, r.type(), w.begin(0)));
}

void ObjMgr::WriteTo(WireData& buffer, const Message* o) {
  if (!o) Raise("ObjMgr:WriteTo: no object to write");
  const MessageType& t = o->type();
  if (!t.id_) Raise("ObjMgr:WriteTo: " + o->typeName() + " is a value record and has no type id");
  d = &buffer;
  // Every write gets a number of its own, so marks left by earlier writes mean nothing.
  static uint64_t writes = 0;
  gen_ = ++writes;
  o->writeGen_ = gen_;
  o->writeIndex_ = 1;
  len_ = 1;
  writeDepth_ = 0;
  BodyWriter w(*this);
  uint8_t* p = w.begin(3 + t.fixedBytes_);
  p = PutVarint(p, t.id_);
  w.finish(w.body(t, *o, p));
}

}  // namespace lk
