#pragma once
// Message objects.
//
// A `Message` is a type descriptor plus a flat vector of field values in the descriptor's
// slot order (base fields first). Fields are reached by name, checked against the descriptor:
//
//   auto m = types.find("PKG_Client_Login_GetServerVersionInfo")->Create();
//   (*m)["account"] = "guest01";
//   (*m)["type"] = 0;
//   int64_t n = (*err)["number"].asInt();
//
// Assigning a value the field's declared type cannot hold raises a ScriptError. `proto()` is
// the descriptor the object was created as (the launcher's `__proto`); it never reaches the
// wire.
//
// Ownership: every object lives in a MessageGraph. References between objects of one graph
// own nothing, so cyclic graphs (which a read may produce) are freed with their graph; a
// MessagePtr to any object keeps its whole graph alive. A read puts everything it makes into
// one new graph. A reference into another graph holds that graph strongly, so a cycle that
// spans two graphs is never freed: build cyclic graphs inside one graph
// (`type->Create(graph)`).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "catalog/MessageType.h"
#include "catalog/Slot.h"

namespace lk {

class Message;
class FieldRef;

class Message {
 public:
  Message(const MessageType* type, MessageGraph* graph, Slot* slots, uint32_t count)
      : type_(type), graph_(graph), slots_(slots), count_(count) {}
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  // The descriptor the object was created as (`__proto`).
  TypePtr proto() const { return type_->ptr(); }
  const MessageType& type() const { return *type_; }
  const std::string& typeName() const { return type_->typeName(); }

  // A shared pointer to this object that keeps its graph alive.
  MessagePtr self();
  std::shared_ptr<const Message> self() const;
  MessageGraph& graph() const { return *graph_; }

  // A field by name; raises when the type has no such field.
  FieldRef operator[](std::string_view name);
  FieldRef operator[](std::string_view name) const;
  bool has(std::string_view name) const { return type_->fieldIndex(name) >= 0; }

  // Raw slots, in the type's slot order (the serialiser, dumps and tools). A slot holds only
  // values of its field's declared kind (FieldRef checks them); the serialiser and freeing
  // rely on it.
  size_t slotCount() const { return count_; }
  Slot& slot(size_t i) { return slots_[i]; }
  const Slot& slot(size_t i) const { return slots_[i]; }
  // A reference to `target` as this object stores it: unowned inside the same graph, owning
  // the target's graph otherwise.
  ObjRef refTo(Message* target) const;

 private:
  friend class MessageGraph;
  friend class MessageType;
  friend class ObjMgr;
  friend class BodyReader;
  friend class BodyWriter;

  // The type, the graph and the slots all outlive the object: the graph keeps the type's
  // catalogue alive and owns the slots.
  const MessageType* type_;
  MessageGraph* graph_;
  Slot* slots_;
  uint32_t count_;
  // The writer's mark: the index this object got in the write numbered `writeGen_`, so a
  // write needs no map of its own.
  mutable uint32_t writeIndex_ = 0;
  mutable uint64_t writeGen_ = 0;
  Message* next_ = nullptr;  // the graph's list of its objects
};

// One field of a message, or one element of a list field, checked against its declared type.
// A FieldRef is a short-lived view: do not keep one across a frame or a co_await.
class FieldRef {
 public:
  FieldRef(Message* holder, Slot* slot, const FieldDef* def, bool element)
      : holder_(holder), slot_(slot), def_(def), element_(element) {}
  // Copying makes another view of the same value; assigning one FieldRef to another copies
  // the value (`a["x"] = b["x"]`).
  FieldRef(const FieldRef&) = default;

  const FieldDef& def() const { return *def_; }
  // The kind of this value (for a list element: the element kind).
  FieldKind kind() const { return element_ ? def_->type.elem : def_->type.kind; }
  const MessageType* target() const { return def_->type.target; }

  // Integers for integer fields (range-checked), numbers for Double, texts for String,
  // booleans for Boolean, nullptr for Shared<T> and Nullable<Int32>, objects for Shared<T>
  // and value records.
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) FieldRef& operator=(T v) {
    if constexpr (std::is_signed_v<T>)
      setSigned(static_cast<int64_t>(v));
    else
      setUnsigned(static_cast<uint64_t>(v));
    return *this;
  }
  FieldRef& operator=(double v);
  FieldRef& operator=(bool v);
  FieldRef& operator=(std::string_view v);
  FieldRef& operator=(const std::string& v) { return *this = std::string_view(v); }
  FieldRef& operator=(const char* v) { return *this = std::string_view(v); }
  FieldRef& operator=(std::nullptr_t);
  FieldRef& operator=(const MessagePtr& m);
  FieldRef& operator=(const FieldRef& other);  // copies the value of another field

  int64_t asInt() const;  // signed integer kinds and non-null Nullable<Int32>
  uint64_t asUInt() const;
  double asDouble() const;  // any number
  const std::string& asString() const;
  bool asBool() const;
  bool isNull() const;  // Shared<T> or Nullable<Int32> holding null
  std::optional<int64_t> asNullable() const;
  MessagePtr asMessage() const;  // Shared<T> (nullptr for null) or value record
  Message* rawMessage() const;   // the same without a shared pointer

  // List fields.
  size_t size() const;
  FieldRef operator[](size_t i) const;
  // Appends an element at its default (a new record for a list of records) and returns it.
  FieldRef append();
  template <class T>
  FieldRef& append(T&& v) {
    append() = std::forward<T>(v);
    return *this;
  }
  void clear();

 private:
  [[noreturn]] void mismatch(std::string_view what) const;
  void setSigned(int64_t v);
  void setUnsigned(uint64_t v);
  SlotList& list() const;

  Message* holder_;
  Slot* slot_;
  const FieldDef* def_;
  bool element_;
};

// The owner of a set of message objects: an arena that hands out objects and their slots and
// destroys them all together. It keeps the catalogue of every type it has an object of alive.
class MessageGraph : public std::enable_shared_from_this<MessageGraph> {
 public:
  static std::shared_ptr<MessageGraph> Make() { return std::make_shared<MessageGraph>(); }
  MessageGraph() = default;
  MessageGraph(const MessageGraph&) = delete;
  MessageGraph& operator=(const MessageGraph&) = delete;
  ~MessageGraph();

  // A new object of `type` with its defaults (value records made in this graph too).
  Message& New(const MessageType& type);
  // A new object whose slots are left empty, for a reader that fills every slot at once.
  inline Message& NewUnfilled(const MessageType& type);
  // Makes room for about `bytes` of objects in one block, before a read that knows roughly
  // how much it will make.
  void reserve(size_t bytes);
  size_t size() const { return count_; }

 private:
  struct Block {
    Block* next;
    size_t size;  // with this header
  };
  static constexpr size_t kMaxBlock = 64 * 1024;
  void* allocate(size_t bytes) {
    bytes = (bytes + 15) & ~size_t{15};
    if (bytes > left_) grow(bytes);
    void* p = cur_;
    cur_ += bytes;
    left_ -= bytes;
    return p;
  }
  void grow(size_t bytes);
  void addBlock(size_t size);
  // The thread's spare block, when it has one of at least `size` bytes; and giving a block
  // back (kept as the spare, or freed).
  static Block* TakeSpareBlock(size_t size);
  static void ReleaseBlock(Block* b);
  void keep(const MessageType& type) {
    if (&type.catalogue() != lastCatalogue_) keepCatalogue(type);
  }
  void keepCatalogue(const MessageType& type);

  // Small graphs (one standalone message) fit here and cost no allocation of their own.
  alignas(16) std::byte inline_[512];
  std::byte* cur_ = inline_;
  size_t left_ = sizeof(inline_);
  size_t nextBlock_ = 2048;
  Block* blocks_ = nullptr;
  Message* head_ = nullptr;
  Message* tail_ = nullptr;
  size_t count_ = 0;
  const Catalogue* lastCatalogue_ = nullptr;
  std::shared_ptr<const Catalogue> firstCatalogue_;  // most graphs need only this one
  std::vector<std::shared_ptr<const Catalogue>> catalogues_;
};

Message& MessageGraph::NewUnfilled(const MessageType& type) {
  static_assert(alignof(Message) <= 16 && alignof(Slot) <= 16);
  keep(type);
  const auto n = static_cast<uint32_t>(type.fields().size());
  constexpr size_t kHead = (sizeof(Message) + 15) & ~size_t{15};
  void* p = allocate(kHead + n * sizeof(Slot));
  Slot* slots = reinterpret_cast<Slot*>(static_cast<std::byte*>(p) + kHead);
  for (uint32_t i = 0; i < n; ++i) new (&slots[i]) Slot();
  Message* m = new (p) Message(&type, this, slots, n);
  if (tail_)
    tail_->next_ = m;
  else
    head_ = m;
  tail_ = m;
  ++count_;
  return *m;
}

// The default value of one value of `kind` (for a value record: a new record in `holder`'s
// graph).
Slot DefaultSlot(const FieldType& type, FieldKind kind, const Slot& schemaDefault, Message& holder);

}  // namespace lk
