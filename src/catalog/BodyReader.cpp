// Reading message bodies: the steps of the generated form (MessageType::Read) and of the
// object-graph encoding (ObjMgr's root and shared references), driven by each type's runs of
// fields.
//
// The position in the bytes is a local pointer that every step takes and hands back, never kept
// in memory: a store into a slot could otherwise make the compiler reload it. Each value checks
// the bytes left before it is read; one- and two-byte varints are read inline. A failed step
// gives nullptr and leaves its code in the reader.
#include <bit>
#include <cstring>
#include <iterator>
#include <string>

#include "catalog/Message.h"
#include "catalog/MessageType.h"
#include "catalog/ObjMgr.h"

namespace lk {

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

}  // namespace lk
