// Reading and writing message bodies: the steps of the generated form (MessageType::Read and
// Write) and of the object-graph encoding (ObjMgr's shared references), driven by each type's
// runs of fields.
//
// Both directions keep the position in the bytes in a local pointer that every step takes and
// hands back, never in memory: a byte stored through a pointer may alias anything, so a
// position kept in an object would be reloaded after every byte. Writing makes room once per
// object for all its fixed-width values (`fixedBytes_`), and again after each text, object or
// list (`rest`), instead of once per value. Reading checks the bytes left before each value and
// takes one- and two-byte varints inline. A failed read step gives nullptr and leaves its code
// in the reader.
#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>
#include <string>

#include "catalog/Message.h"
#include "catalog/MessageType.h"
#include "catalog/ObjMgr.h"
#include "runtime/Traceback.h"

namespace lk {

namespace {

// The most bytes one value of a fixed-width kind takes, or 0 for a kind whose size depends on
// the value (a text, an object).
constexpr uint32_t MaxBytes(FieldKind kind) {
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
      return 5;  // the count; the elements make room for themselves
    default:
      return 0;
  }
}

// Index (up to 5 bytes) and type id (up to 3) of a shared reference.
constexpr size_t kSharedHead = 8;

}  // namespace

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
  uint32_t rest = 0;
  for (size_t i = runs_.size(); i-- > 0;) {
    runs_[i].rest = rest;
    rest += MaxBytes(runs_[i].kind) * runs_[i].count;
  }
  fixedBytes_ = rest;
}

// ---------------------------------------------------------------------------------------------
// Reading

class BodyReader {
 public:
  // `fresh`: every object the read makes is new and the whole read is dropped on failure, so
  // value records need no defaults before their fields are read.
  BodyReader(ObjMgr& om, bool fresh)
      : om_(om), reg_(om.registry()), end_(om.d->DataEnd()), fresh_(fresh) {}

  const uint8_t* body(const MessageType& t, Message& m, const uint8_t* p);
  const uint8_t* shared(const uint8_t* p, Message*& out);
  const uint8_t* root(const uint8_t* p, Message*& out);
  int code() const { return code_; }

 private:
  template <FieldKind K>
  const uint8_t* scalar(const uint8_t* p, Slot& out);
  template <FieldKind K>
  [[gnu::always_inline]] const uint8_t* scalars(const uint8_t* p, Slot* s, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      if (!(p = scalar<K>(p, s[k]))) {
        readCount_ = k;
        return p;
      }
    }
    return p;
  }
  const uint8_t* scalarRun(FieldKind kind, const uint8_t* p, Slot* s, size_t n);
  const uint8_t* sharedInto(const uint8_t* p, Message& holder, Slot& out);
  const uint8_t* record(const MessageType& t, Message& holder, Slot& out, const uint8_t* p);
  const uint8_t* list(const FieldRun& r, Message& holder, Slot& out, const uint8_t* p);
  const uint8_t* fail(int code) {
    code_ = code;
    return nullptr;
  }
  const uint8_t* varint(const uint8_t* p, int maxBytes, int bits, uint64_t& v) {
    if (int c = WireData::DecodeVarint(p, end_, maxBytes, bits, v)) return fail(c);
    return p;
  }

  ObjMgr& om_;
  TypeRegistry& reg_;
  const uint8_t* const end_;
  const bool fresh_;
  int code_ = kReadOk;
  size_t readCount_ = 0;  // after a failed run of scalars: the values read before the failure
};

template <FieldKind K>
[[gnu::always_inline]] inline const uint8_t* BodyReader::scalar(const uint8_t* p, Slot& out) {
  uint64_t v = 0;
  if constexpr (K == FieldKind::kInt32) {
    if (!(p = varint(p, 5, 32, v))) return p;
    out.set(static_cast<int64_t>(static_cast<int32_t>(WireData::UnZigZag(v))));
  } else if constexpr (K == FieldKind::kUInt32) {
    if (!(p = varint(p, 5, 32, v))) return p;
    out.set(v);
  } else if constexpr (K == FieldKind::kInt16) {
    if (!(p = varint(p, 3, 16, v))) return p;
    out.set(static_cast<int64_t>(static_cast<int16_t>(WireData::UnZigZag(v))));
  } else if constexpr (K == FieldKind::kInt64) {
    if (!(p = varint(p, 10, 64, v))) return p;
    out.set(WireData::UnZigZag(v));
  } else if constexpr (K == FieldKind::kUInt64) {
    if (!(p = varint(p, 10, 64, v))) return p;
    out.set(v);
  } else if constexpr (K == FieldKind::kDouble) {
    if (end_ - p < 8) return fail(kWireEndOfData);
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native != std::endian::little) v = __builtin_bswap64(v);
    out.set(std::bit_cast<double>(v));
    p += 8;
  } else if constexpr (K == FieldKind::kString) {
    if (!(p = varint(p, 5, 32, v))) return p;
    if (v > static_cast<uint64_t>(end_ - p)) return fail(kWireStringTooLong);
    out.setText(reinterpret_cast<const char*>(p), v);
    p += v;
  } else if constexpr (K == FieldKind::kBoolean) {
    if (p == end_) return fail(kWireEndOfData);
    if (*p > 1) return fail(kWireBadBoolean);
    out.set(*p++ == 1);
  } else if constexpr (K == FieldKind::kNullableInt32) {
    if (p == end_) return fail(kWireEndOfData);
    if (*p > 1) return fail(kWireBadNullTag);
    if (*p++ == 0) {
      out.setNull();
      return p;
    }
    if (!(p = varint(p, 5, 32, v))) return p;
    out.set(static_cast<int64_t>(static_cast<int32_t>(WireData::UnZigZag(v))));
  }
  return p;
}

const uint8_t* BodyReader::scalarRun(FieldKind kind, const uint8_t* p, Slot* s, size_t n) {
  switch (kind) {
    case FieldKind::kInt32:
      return scalars<FieldKind::kInt32>(p, s, n);
    case FieldKind::kUInt32:
      return scalars<FieldKind::kUInt32>(p, s, n);
    case FieldKind::kInt16:
      return scalars<FieldKind::kInt16>(p, s, n);
    case FieldKind::kInt64:
      return scalars<FieldKind::kInt64>(p, s, n);
    case FieldKind::kUInt64:
      return scalars<FieldKind::kUInt64>(p, s, n);
    case FieldKind::kDouble:
      return scalars<FieldKind::kDouble>(p, s, n);
    case FieldKind::kString:
      return scalars<FieldKind::kString>(p, s, n);
    case FieldKind::kBoolean:
      return scalars<FieldKind::kBoolean>(p, s, n);
    case FieldKind::kNullableInt32:
      return scalars<FieldKind::kNullableInt32>(p, s, n);
    default:
      return p;
  }
}

[[gnu::always_inline]] inline const uint8_t* BodyReader::shared(const uint8_t* p,
                                                               Message*& out) {
  out = nullptr;
  uint64_t index = 0;
  if (!(p = varint(p, 5, 32, index))) return p;
  if (index == 0) return p;
  std::vector<Message*>& met = om_.read_;
  const uint64_t next = met.size() + 1;
  if (index > next) return fail(kReadIndexAhead);
  if (index < next) {
    // The same object, not a copy; it may still be having its own fields read (a cycle).
    out = met[index - 1];
    return p;
  }
  uint64_t id = 0;
  if (!(p = varint(p, 3, 16, id))) return p;
  if (id == 0) return fail(kReadTypeIdZero);
  const MessageType* type = reg_.lookupId(static_cast<uint16_t>(id));
  if (!type) return fail(kReadTypeUnknown);
  if (om_.depth_ >= kMaxReadDepth) return fail(kReadTooDeep);
  ++om_.depth_;
  if (!om_.graph_) om_.graph_ = MessageGraph::Make();
  Message& m = om_.graph_->NewUnfilled(*type);
  met.push_back(&m);
  out = &m;
  p = body(*type, m, p);
  --om_.depth_;
  return p;
}

[[gnu::always_inline]] inline const uint8_t* BodyReader::sharedInto(const uint8_t* p,
                                                                   Message& holder, Slot& out) {
  Message* o = nullptr;
  if (!(p = shared(p, o))) return p;
  if (!o || o->graph_ == holder.graph_)
    out.setRef(o);
  else
    out.set(holder.refTo(o));
  return p;
}

const uint8_t* BodyReader::body(const MessageType& t, Message& m, const uint8_t* p) {
  // The slots are laid out base first, so one pass over them runs the base's reads before
  // the type's own, as the generated form does. Threaded dispatch, as in writing (below).
  static constexpr void* kCase[] = {&&i32, &&u32, &&i16, &&i64, &&u64, &&dbl,
                                    &&str, &&bln, &&nul, &&shr, &&rec, &&lst};
  static_assert(std::size(kCase) == static_cast<size_t>(FieldKind::kList) + 1);
  const FieldRun* r = t.runs_.data();
  const FieldRun* const last = r + t.runs_.size();
  Slot* const slots = m.slots_;
  if (r == last) return p;
#define LK_NEXT_RUN                              \
  do {                                           \
    if (!p || ++r == last) return p;             \
    goto* kCase[static_cast<size_t>(r->kind)];   \
  } while (0)
#define LK_SCALAR_RUN(label, K)                             \
  label:                                                    \
  p = scalars<FieldKind::K>(p, slots + r->first, r->count); \
  LK_NEXT_RUN;
  goto* kCase[static_cast<size_t>(r->kind)];
  LK_SCALAR_RUN(i32, kInt32)
  LK_SCALAR_RUN(u32, kUInt32)
  LK_SCALAR_RUN(i16, kInt16)
  LK_SCALAR_RUN(i64, kInt64)
  LK_SCALAR_RUN(u64, kUInt64)
  LK_SCALAR_RUN(dbl, kDouble)
  LK_SCALAR_RUN(str, kString)
  LK_SCALAR_RUN(bln, kBoolean)
  LK_SCALAR_RUN(nul, kNullableInt32)
shr:
  p = sharedInto(p, m, slots[r->first]);
  LK_NEXT_RUN;
rec:
  p = record(*r->target, m, slots[r->first], p);
  LK_NEXT_RUN;
lst:
  p = list(*r, m, slots[r->first], p);
  LK_NEXT_RUN;
#undef LK_SCALAR_RUN
#undef LK_NEXT_RUN
}

const uint8_t* BodyReader::record(const MessageType& t, Message& holder, Slot& out,
                                  const uint8_t* p) {
  if (om_.depth_ >= kMaxReadDepth) return fail(kReadTooDeep);
  ++om_.depth_;
  Message& r = fresh_ ? holder.graph_->NewUnfilled(t) : holder.graph_->New(t);
  out.setRef(&r);
  p = body(t, r, p);
  --om_.depth_;
  return p;
}

const uint8_t* BodyReader::list(const FieldRun& r, Message& holder, Slot& out,
                                const uint8_t* p) {
  uint64_t n = 0;
  if (!(p = varint(p, 5, 32, n))) return p;
  // Checked before anything is made: a hostile count costs nothing.
  if (n > static_cast<uint64_t>(end_ - p)) return fail(kReadListTooLong);
  SlotList& l = out.setList();
  l.resize(n);
  size_t done = 0;
  switch (r.elem) {
    case FieldKind::kShared:
      for (; done < n && p; ++done) p = sharedInto(p, holder, l[done]);
      break;
    case FieldKind::kRecord:
      for (; done < n && p; ++done) p = record(*r.target, holder, l[done], p);
      break;
    default:
      p = scalarRun(r.elem, p, l.data(), n);
      done = p ? n : readCount_ + 1;
      break;
  }
  // A list holds only values that were read: on failure, the elements before the failing one.
  if (!p) l.resize(done - 1);
  return p;
}

const uint8_t* BodyReader::root(const uint8_t* p, Message*& out) {
  out = nullptr;
  uint64_t id = 0;
  if (!(p = varint(p, 3, 16, id))) return p;
  if (id == 0) return fail(kReadRootTypeIdZero);
  const MessageType* type = reg_.lookupId(static_cast<uint16_t>(id));
  if (!type) return fail(kReadRootTypeUnknown);
  if (!om_.graph_) om_.graph_ = MessageGraph::Make();
  // In the list before its fields are read, so references to index 1 resolve to it.
  Message& m = om_.graph_->NewUnfilled(*type);
  om_.read_.push_back(&m);
  out = &m;
  return body(*type, m, p);
}

int MessageType::Read(Message& self, ObjMgr& om) const {
  BodyReader r(om, false);
  const uint8_t* p = r.body(*this, self, om.d->ReadBegin());
  if (!p) return r.code();
  om.d->ReadEnd(p);
  return kReadOk;
}

int ObjMgr::ReadFirst(Message*& out) {
  BodyReader r(*this, true);
  const uint8_t* p = r.root(d->ReadBegin(), out);
  if (!p) return r.code();
  d->ReadEnd(p);
  return kReadOk;
}

int ObjMgr::Read(Message*& out) {
  BodyReader r(*this, false);
  const uint8_t* p = r.shared(d->ReadBegin(), out);
  if (!p) return r.code();
  d->ReadEnd(p);
  return kReadOk;
}

// ---------------------------------------------------------------------------------------------
// Writing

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
    if (MaxBytes(r.elem)) p = room(p, MaxBytes(r.elem) * n);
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
