/*
 * Stores messages in the memory blocks of a graph and gives checked access to their fields. A
 * graph takes blocks as it grows, destroys its messages together, and hands the blocks back
 * through a per-thread spare. FieldRef is the way in and out of a slot: each write is checked
 * against the declared kind before the slot changes, and each read against what the slot holds.
 * References within one graph carry no ownership, while those into another graph keep that graph
 * alive.
 */
#include "catalog/Message.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "catalog/Catalogue.h"
#include "runtime/Traceback.h"

namespace lk {

namespace {

// Integers are stored widened, signed kinds as int64_t and unsigned ones as uint64_t, so the
// getters need to test only two integer forms. A nullable starts as null, not 0.
Slot ZeroSlot(FieldKind kind) {
  switch (kind) {
    case FieldKind::kInt32:
    case FieldKind::kInt16:
    case FieldKind::kInt64:
      return Slot(int64_t{0});
    case FieldKind::kUInt32:
    case FieldKind::kUInt64:
      return Slot(uint64_t{0});
    case FieldKind::kDouble:
      return Slot(0.0);
    case FieldKind::kString:
      return Slot(std::string());
    case FieldKind::kBoolean:
      return Slot(false);
    case FieldKind::kNullableInt32:
      return Slot();
    case FieldKind::kShared:
      return Slot(ObjRef{});
    case FieldKind::kRecord:
      return Slot(ObjRef{});
    case FieldKind::kList:
      return Slot(SlotList{});
  }
  return Slot();
}

bool IsSignedKind(FieldKind k) {
  return k == FieldKind::kInt32 || k == FieldKind::kInt16 || k == FieldKind::kInt64 ||
         k == FieldKind::kNullableInt32;
}

}  // namespace

// Every read makes a graph and most graphs go soon after, so each thread keeps the last block
// a graph gave back (one, of at most kMaxBlock) for the next graph to take, instead of
// returning it to the allocator and asking again. The spare is two plain thread-locals, which
// are never destroyed, so a graph that goes during the thread's exit still finds them; the
// owner frees the spare at the thread's exit and closes it.
namespace {
thread_local void* tSpareBlock = nullptr;
thread_local size_t tSpareSize = 0;
thread_local bool tSpareClosed = false;
struct SpareOwner {
  ~SpareOwner() {
    ::operator delete(tSpareBlock);
    // Cleared so that a graph made later in the thread's exit finds no spare; the closed flag
    // makes ReleaseBlock free blocks directly from then on, as nobody would free a new spare.
    tSpareBlock = nullptr;
    tSpareClosed = true;
  }
};
thread_local SpareOwner tSpareOwner;
}  // namespace

MessageGraph::Block* MessageGraph::TakeSpareBlock(size_t size) {
  if (!tSpareBlock || tSpareSize < size) return nullptr;
  auto* b = static_cast<Block*>(tSpareBlock);
  // The block keeps its full size, not the size asked for, so addBlock can use all of it. Its
  // `next` is stale until addBlock links it.
  b->size = tSpareSize;
  tSpareBlock = nullptr;
  tSpareSize = 0;
  return b;
}

void MessageGraph::ReleaseBlock(Block* b) {
  // The larger block wins: with a spare of 4096 bytes, a released 16384 replaces it and a released
  // 1024 is freed. The extra 16 admits the largest block `reserve` can ask for, kMaxBlock plus the
  // header.
  if (!tSpareClosed && b->size <= kMaxBlock + 16 && b->size > tSpareSize) {
    (void)&tSpareOwner;  // its first use in a thread arranges the freeing at the thread's exit
    ::operator delete(tSpareBlock);
    tSpareBlock = b;
    tSpareSize = b->size;
    return;
  }
  ::operator delete(b);
}

// The kind is passed apart from the type because `append` asks for a list's element kind while
// `type.target` still names the element's record. A record gets a fresh message in the holder's
// graph, which ends only because the schema lets no record contain itself.
Slot DefaultSlot(const FieldType& type, FieldKind kind, const Slot& schemaDefault,
                 Message& holder) {
  if (kind == FieldKind::kRecord) return Slot(holder.refTo(&holder.graph().New(*type.target)));
  if (kind == FieldKind::kList) return Slot(SlotList{});
  if (!schemaDefault.holds<std::monostate>()) return schemaDefault;
  return ZeroSlot(kind);
}

MessageGraph::~MessageGraph() {
  // Only texts, objects and lists own memory; number slots need no visit.
  for (Message* m = head_; m;) {
    // Read first, since the message is gone after its destructor runs. The blocks are released
    // only after this loop has ended every message.
    Message* next = m->next_;
    for (uint32_t i : m->type_->owned_) m->slots_[i].~Slot();
    m->~Message();
    m = next;
  }
  while (blocks_) {
    Block* next = blocks_->next;
    ReleaseBlock(blocks_);
    blocks_ = next;
  }
}

// The first 16 bytes hold the Block header, so a block of 1040 bytes offers 1024. Whatever was
// left in the former current block is no longer handed out.
void MessageGraph::addBlock(size_t size) {
  Block* b = TakeSpareBlock(size);
  if (!b) {
    b = static_cast<Block*>(::operator new(size));
    b->size = size;
  }
  b->next = blocks_;
  blocks_ = b;
  cur_ = reinterpret_cast<std::byte*>(b) + 16;
  left_ = b->size - 16;  // a spare block may be larger than asked for
}

// Only a hint: a request above kMaxBlock is cut to it, and `grow` supplies the rest when it is
// needed.
void MessageGraph::reserve(size_t bytes) {
  bytes = std::min(bytes, kMaxBlock);
  if (bytes > left_) addBlock(bytes + 16);
}

void MessageGraph::grow(size_t bytes) {
  // A single large request gets a block of its own size even above kMaxBlock; the additions cover
  // the header with room to spare.
  size_t size = std::max(nextBlock_, bytes + sizeof(Block) + 16);
  nextBlock_ = std::min(nextBlock_ * 4, kMaxBlock);
  addBlock(size);
}

// Shares ownership of the type's catalogue, because messages point to their types and the graph's
// destructor still reads `owned_` from them. The first catalogue has its own member, so a graph
// using just one never touches the vector; others are added once each.
void MessageGraph::keepCatalogue(const MessageType& type) {
  const Catalogue* c = &type.catalogue();
  lastCatalogue_ = c;
  if (!firstCatalogue_) {
    firstCatalogue_ = c->shared_from_this();
    return;
  }
  if (firstCatalogue_.get() == c) return;
  for (const auto& k : catalogues_)
    if (k.get() == c) return;
  catalogues_.push_back(c->shared_from_this());
}

Message& MessageGraph::New(const MessageType& type) {
  Message& m = NewUnfilled(type);
  type.fillDefaults(m, 0, m.count_);
  return m;
}

// The pointer aims at this message but shares the graph's count, so holding any one message keeps
// the whole graph. The graph must itself be owned by a shared_ptr.
MessagePtr Message::self() { return MessagePtr(graph_->shared_from_this(), this); }

std::shared_ptr<const Message> Message::self() const {
  return std::shared_ptr<const Message>(graph_->shared_from_this(), this);
}

ObjRef Message::refTo(Message* target) const {
  if (!target) return ObjRef{};
  // An owning reference here would make the graph hold itself and never be freed.
  if (target->graph_ == graph_) return ObjRef{target, nullptr};
  return ObjRef{target, target->graph_->shared_from_this()};
}

FieldRef Message::operator[](std::string_view name) {
  int i = type_->fieldIndex(name);
  if (i < 0) Raise(type_->typeName() + " has no field '" + std::string(name) + "'");
  return FieldRef(this, &slots_[i], type_->fields()[i], false);
}

FieldRef Message::operator[](std::string_view name) const {
  return (*const_cast<Message*>(this))[name];
}

// Must not return: getters such as asInt end with this call and have no value to give after it. A
// typical text is "field 'n' (Int16) cannot hold 40000: out of range".
void FieldRef::mismatch(std::string_view what) const {
  Raise("field '" + def_->name + "' (" + def_->type.text + ")" + (element_ ? " element" : "") +
        " cannot " + std::string(what));
}

void FieldRef::setSigned(int64_t v) {
  auto inRange = [&](int64_t lo, int64_t hi) {
    if (v < lo || v > hi) mismatch("hold " + std::to_string(v) + ": out of range");
  };
  switch (kind()) {
    case FieldKind::kInt32:
    case FieldKind::kNullableInt32:
      inRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      slot_->set(v);
      return;
    case FieldKind::kInt16:
      inRange(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
      slot_->set(v);
      return;
    case FieldKind::kInt64:
      slot_->set(v);
      return;
    case FieldKind::kUInt32:
      inRange(0, std::numeric_limits<uint32_t>::max());
      slot_->set(static_cast<uint64_t>(v));
      return;
    case FieldKind::kUInt64:
      // Only the lower bound can fail, as an int64_t never exceeds the upper one.
      inRange(0, std::numeric_limits<int64_t>::max());
      slot_->set(static_cast<uint64_t>(v));
      return;
    case FieldKind::kDouble:
      // Whole numbers beyond 2^53 may be rounded: 9007199254740993 is stored as 9007199254740992.
      slot_->set(static_cast<double>(v));
      return;
    default:
      mismatch("hold a number");
  }
}

void FieldRef::setUnsigned(uint64_t v) {
  switch (kind()) {
    case FieldKind::kUInt32:
      if (v > std::numeric_limits<uint32_t>::max())
        mismatch("hold " + std::to_string(v) + ": out of range");
      slot_->set(v);
      return;
    case FieldKind::kUInt64:
      slot_->set(v);
      return;
    case FieldKind::kDouble:
      slot_->set(static_cast<double>(v));
      return;
    default:
      // Checked before the cast, so 2^63 is refused for an Int64 field instead of turning
      // negative. setSigned then applies the field's own range and refuses kinds that hold no
      // number.
      if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        mismatch("hold " + std::to_string(v) + ": out of range");
      setSigned(static_cast<int64_t>(v));
  }
}

FieldRef& FieldRef::operator=(double v) {
  FieldKind k = kind();
  if (k == FieldKind::kDouble) {
    slot_->set(v);
    return *this;
  }
  // A whole number may go into an integer field, as a script number would.
  if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < 9.2e18) {
    // Negative values take the signed path even for unsigned fields, so -1.0 into a UInt32 is
    // refused by the range check there and never cast to unsigned. The 9.2e18 limit above keeps
    // both casts within int64_t.
    if (v < 0 || IsSignedKind(k))
      setSigned(static_cast<int64_t>(v));
    else
      setUnsigned(static_cast<uint64_t>(v));
    return *this;
  }
  mismatch("hold a fractional or non-finite number");
}

FieldRef& FieldRef::operator=(bool v) {
  if (kind() != FieldKind::kBoolean) mismatch("hold a boolean");
  slot_->set(v);
  return *this;
}

FieldRef& FieldRef::operator=(std::string_view v) {
  if (kind() != FieldKind::kString) mismatch("hold a text");
  slot_->set(std::string(v));
  return *this;
}

// Only Shared and Nullable fields have a null; a record is embedded and cannot be taken away.
FieldRef& FieldRef::operator=(std::nullptr_t) {
  switch (kind()) {
    case FieldKind::kShared:
      slot_->set(ObjRef{});
      return *this;
    case FieldKind::kNullableInt32:
      slot_->setNull();
      return *this;
    default:
      mismatch("hold null");
  }
}

FieldRef& FieldRef::operator=(const MessagePtr& m) {
  // Handled as nullptr, so a null pointer is refused by a record field too.
  if (!m) return *this = nullptr;
  switch (kind()) {
    case FieldKind::kShared:
      // Any message type may stand in a Shared field (a derived one included); a value record
      // has no type id to travel under.
      if (m->type().isRecord()) mismatch("hold the value record " + m->typeName());
      break;
    case FieldKind::kRecord:
      if (!m->type().isA(target())) mismatch("hold a " + m->typeName());
      break;
    default:
      mismatch("hold an object");
  }
  // Stores a reference, not a copy: later changes to the message show through this field.
  slot_->set(holder_->refTo(m.get()));
  return *this;
}

// Copies by the source's kind, then lets the matching assignment check the target. A UInt32 of 7
// thus fits an Int16 field, while an Int32 of -5 is refused by a UInt32 one.
FieldRef& FieldRef::operator=(const FieldRef& other) {
  if (slot_ == other.slot_) return *this;
  FieldKind k = other.kind();
  if (k == FieldKind::kList) {
    // Lists need the same element kind and target, so a List<Int32> is not widened into a
    // List<Int64>.
    if (kind() != FieldKind::kList || def_->type.elem != other.def_->type.elem ||
        def_->type.target != other.def_->type.target)
      mismatch("take a " + other.def_->type.text);
    // Built aside and then swapped in, so each element is stored as this holder stores it.
    const SlotList& src = other.list();
    SlotList copy;
    copy.reserve(src.size());
    for (const Slot& e : src) {
      copy.emplace_back();
      FieldRef(holder_, &copy.back(), def_, true) =
          FieldRef(other.holder_, const_cast<Slot*>(&e), other.def_, true);
    }
    // The old elements stay untouched until every new one has been accepted.
    list() = std::move(copy);
    return *this;
  }
  switch (k) {
    case FieldKind::kShared:
    case FieldKind::kRecord:
      return *this = other.asMessage();
    case FieldKind::kNullableInt32:
      if (other.isNull()) return *this = nullptr;
      return *this = other.asInt();
    case FieldKind::kUInt32:
    case FieldKind::kUInt64:
      return *this = other.asUInt();
    case FieldKind::kDouble:
      return *this = other.asDouble();
    case FieldKind::kString:
      return *this = other.asString();
    case FieldKind::kBoolean:
      return *this = other.asBool();
    default:
      return *this = other.asInt();
  }
}

// Goes by the stored value: an unsigned one is accepted up to the int64_t maximum, and a null
// Nullable matches neither form and is refused. Doubles are not converted.
int64_t FieldRef::asInt() const {
  if (auto p = slot_->get_if<int64_t>()) return *p;
  if (auto p = slot_->get_if<uint64_t>()) {
    if (*p <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return static_cast<int64_t>(*p);
  }
  mismatch("be read as a signed integer");
}

uint64_t FieldRef::asUInt() const {
  if (auto p = slot_->get_if<uint64_t>()) return *p;
  if (auto p = slot_->get_if<int64_t>()) {
    if (*p >= 0) return static_cast<uint64_t>(*p);
  }
  mismatch("be read as an unsigned integer");
}

double FieldRef::asDouble() const {
  if (auto p = slot_->get_if<double>()) return *p;
  if (auto p = slot_->get_if<int64_t>()) return static_cast<double>(*p);
  if (auto p = slot_->get_if<uint64_t>()) return static_cast<double>(*p);
  mismatch("be read as a number");
}

// Refers to the text inside the slot, so it must not be used after the field is changed.
const std::string& FieldRef::asString() const {
  if (auto p = slot_->get_if<std::string>()) return *p;
  mismatch("be read as a text");
}

bool FieldRef::asBool() const {
  if (auto p = slot_->get_if<bool>()) return *p;
  mismatch("be read as a boolean");
}

bool FieldRef::isNull() const {
  switch (kind()) {
    case FieldKind::kShared:
      return rawMessage() == nullptr;
    case FieldKind::kNullableInt32:
      return slot_->holds<std::monostate>();
    default:
      return false;
  }
}

std::optional<int64_t> FieldRef::asNullable() const {
  if (isNull()) return std::nullopt;
  return asInt();
}

Message* FieldRef::rawMessage() const {
  FieldKind k = kind();
  if (k != FieldKind::kShared && k != FieldKind::kRecord) mismatch("be read as an object");
  auto p = slot_->get_if<ObjRef>();
  return p ? p->ptr : nullptr;
}

MessagePtr FieldRef::asMessage() const {
  Message* m = rawMessage();
  // The result shares ownership of the graph the object lives in, which may differ from the
  // holder's.
  return m ? m->self() : nullptr;
}

// Element refs are refused, as lists do not nest. A slot without a list is given one first, so
// even `size` can change the slot.
SlotList& FieldRef::list() const {
  if (kind() != FieldKind::kList || element_) mismatch("be used as a list");
  if (!slot_->holds<SlotList>()) return slot_->setList();
  return *slot_->get_if<SlotList>();
}

size_t FieldRef::size() const { return list().size(); }

FieldRef FieldRef::operator[](size_t i) const {
  SlotList& l = list();
  if (i >= l.size())
    Raise("index " + std::to_string(i) + " beyond the " + std::to_string(l.size()) +
          " elements of '" + def_->name + "'");
  // Points into the list's storage, which a later `append` may move; take the ref again after
  // adding elements.
  return FieldRef(holder_, &l[i], def_, true);
}

FieldRef FieldRef::append() {
  SlotList& l = list();
  // The empty Slot means no schema default: an Int32 element starts at 0, a Shared one at null and
  // a record one as a new message.
  l.push_back(DefaultSlot(def_->type, def_->type.elem, Slot(), *holder_));
  return FieldRef(holder_, &l.back(), def_, true);
}

// Messages the elements referred to are not destroyed here; they stay until their graph goes.
void FieldRef::clear() { list().clear(); }

}  // namespace lk
