#pragma once
// The stored value of one field of a message object, or of one element of a list field.
//
// Which alternative a slot holds follows from the field's declared type (see FieldKind):
// signed integers (Int16, Int32, Int64) as int64_t, unsigned ones (UInt32, UInt64) as
// uint64_t, Double as double, String as std::string, Boolean as bool, Nullable<Int32> as
// int64_t or null, Shared<T> and value records as an ObjRef, lists as a SlotList. Code outside
// the catalogue layer reaches slots through FieldRef, which checks every value against the
// declared type.
//
// A slot is a small tagged union rather than std::variant: reading a package fills hundreds of
// slots, and the scalar cases here cost a tag store and a value store, with no visitor. An
// empty (null) slot keeps a zero payload, so the serialiser reads any number slot's payload
// without looking at the tag first (see `raw`).
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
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
  enum class Kind : uint8_t { kNull, kBool, kInt, kUInt, kDouble, kString, kRef, kList };

  Slot() noexcept { u_ = 0; }
  Slot(std::monostate) noexcept { u_ = 0; }                                            // NOLINT
  Slot(bool v) noexcept : kind_(Kind::kBool) { u_ = 0, b_ = v; }                       // NOLINT
  Slot(int64_t v) noexcept : kind_(Kind::kInt) { i_ = v; }                             // NOLINT
  Slot(uint64_t v) noexcept : kind_(Kind::kUInt) { u_ = v; }                           // NOLINT
  Slot(double v) noexcept : kind_(Kind::kDouble) { d_ = v; }                           // NOLINT
  Slot(std::string v) : kind_(Kind::kString) { new (&s_) std::string(std::move(v)); }  // NOLINT
  Slot(ObjRef v) : kind_(Kind::kRef) { new (&r_) ObjRef(std::move(v)); }               // NOLINT
  Slot(SlotList v) : kind_(Kind::kList) { new (&l_) SlotList(std::move(v)); }          // NOLINT
  Slot(const Slot& o) { copyFrom(o); }
  Slot(Slot&& o) noexcept { moveFrom(std::move(o)); }
  Slot& operator=(const Slot& o) {
    if (this != &o) {
      reset();
      copyFrom(o);
    }
    return *this;
  }
  Slot& operator=(Slot&& o) noexcept {
    if (this != &o) {
      reset();
      moveFrom(std::move(o));
    }
    return *this;
  }
  ~Slot() { reset(); }

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::kNull; }

  template <class T>
  bool holds() const {
    return kind_ == kindOf<T>();
  }
  template <class T>
  T* get_if() {
    return kind_ == kindOf<T>() ? ptr<T>() : nullptr;
  }
  template <class T>
  const T* get_if() const {
    return kind_ == kindOf<T>() ? const_cast<Slot*>(this)->ptr<T>() : nullptr;
  }

  // The payload of a number slot: the value's bits for an integer (signed or unsigned, which
  // share their bits) or a double, and 0 for an empty slot. Fields hold only values of their
  // declared kind, so an integer field's slot is an integer or empty, a Double's a double or
  // empty.
  uint64_t raw() const { return u_; }

  void setNull() { reset(); }
  void set(bool v) { setTrivial(Kind::kBool), u_ = 0, b_ = v; }
  void set(int64_t v) { setTrivial(Kind::kInt), i_ = v; }
  void set(uint64_t v) { setTrivial(Kind::kUInt), u_ = v; }
  void set(double v) { setTrivial(Kind::kDouble), d_ = v; }
  void set(std::string v) {
    reset();
    new (&s_) std::string(std::move(v));
    kind_ = Kind::kString;
  }
  void set(ObjRef v) {
    reset();
    new (&r_) ObjRef(std::move(v));
    kind_ = Kind::kRef;
  }
  // A reference to an object of the same graph (it owns nothing).
  void setRef(Message* m) {
    reset();
    new (&r_) ObjRef{m, nullptr};
    kind_ = Kind::kRef;
  }
  // A text, reusing the slot's own string when it holds one.
  void setText(const char* p, size_t n) {
    if (kind_ == Kind::kString) {
      s_.assign(p, n);
      return;
    }
    reset();
    new (&s_) std::string(p, n);
    kind_ = Kind::kString;
  }
  // An empty list in the slot, returned for filling.
  SlotList& setList() {
    reset();
    new (&l_) SlotList();
    kind_ = Kind::kList;
    return l_;
  }

 private:
  template <class T>
  static constexpr Kind kindOf() {
    if constexpr (std::is_same_v<T, bool>) return Kind::kBool;
    if constexpr (std::is_same_v<T, int64_t>) return Kind::kInt;
    if constexpr (std::is_same_v<T, uint64_t>) return Kind::kUInt;
    if constexpr (std::is_same_v<T, double>) return Kind::kDouble;
    if constexpr (std::is_same_v<T, std::string>) return Kind::kString;
    if constexpr (std::is_same_v<T, ObjRef>) return Kind::kRef;
    if constexpr (std::is_same_v<T, SlotList>) return Kind::kList;
    if constexpr (std::is_same_v<T, std::monostate>) return Kind::kNull;
  }
  template <class T>
  T* ptr() {
    if constexpr (std::is_same_v<T, bool>) return &b_;
    if constexpr (std::is_same_v<T, int64_t>) return &i_;
    if constexpr (std::is_same_v<T, uint64_t>) return &u_;
    if constexpr (std::is_same_v<T, double>) return &d_;
    if constexpr (std::is_same_v<T, std::string>) return &s_;
    if constexpr (std::is_same_v<T, ObjRef>) return &r_;
    if constexpr (std::is_same_v<T, SlotList>) return &l_;
    if constexpr (std::is_same_v<T, std::monostate>) return nullptr;
  }
  void setTrivial(Kind k) {
    if (kind_ >= Kind::kString) destroy();
    kind_ = k;
  }
  void reset() {
    if (kind_ >= Kind::kString) destroy();
    kind_ = Kind::kNull;
    u_ = 0;
  }
  void destroy();
  void copyFrom(const Slot& o);
  void moveFrom(Slot&& o) noexcept;

  Kind kind_ = Kind::kNull;
  union {
    bool b_;
    int64_t i_;
    uint64_t u_;
    double d_;
    std::string s_;
    ObjRef r_;
    SlotList l_;
  };
};

inline void Slot::destroy() {
  switch (kind_) {
    case Kind::kString:
      s_.~basic_string();
      break;
    case Kind::kRef:
      r_.~ObjRef();
      break;
    case Kind::kList:
      l_.~SlotList();
      break;
    default:
      break;
  }
}

inline void Slot::copyFrom(const Slot& o) {
  switch (o.kind_) {
    case Kind::kString:
      new (&s_) std::string(o.s_);
      break;
    case Kind::kRef:
      new (&r_) ObjRef(o.r_);
      break;
    case Kind::kList:
      new (&l_) SlotList(o.l_);
      break;
    default:
      u_ = o.u_;  // the whole payload, so a boolean's and an empty slot's spare bytes stay 0
      break;
  }
  kind_ = o.kind_;
}

inline void Slot::moveFrom(Slot&& o) noexcept {
  switch (o.kind_) {
    case Kind::kString:
      new (&s_) std::string(std::move(o.s_));
      break;
    case Kind::kRef:
      new (&r_) ObjRef(std::move(o.r_));
      break;
    case Kind::kList:
      new (&l_) SlotList(std::move(o.l_));
      break;
    default:
      u_ = o.u_;
      break;
  }
  kind_ = o.kind_;
}

}  // namespace lk
