#include "catalog/ObjMgr.h"

#include "runtime/Traceback.h"

namespace lk {

std::string ReadCodeName(int code) {
  switch (code) {
    case kReadOk:
      return "ok";
    case kReadRootTypeIdZero:
      return "the root type id is 0";
    case kReadRootTypeUnknown:
      return "no type is registered for the root type id";
    case kReadTypeIdZero:
      return "a new shared object's type id is 0";
    case kReadTypeUnknown:
      return "no type is registered for a new shared object's type id";
    case kReadIndexAhead:
      return "an index beyond the next free index";
    case kReadTooDeep:
      return "objects nested too deep";
    case kReadListTooLong:
      return "a list count larger than the bytes left";
    default:
      break;
  }
  std::string_view wire = WireCodeName(code);
  return wire.empty() ? "unknown code" : std::string(wire);
}

TypeRegistry& ObjMgr::registry() const { return registry_ ? *registry_ : *typeRegistry(); }

void ObjMgr::WriteTo(WireData& buffer, const Message* o) {
  if (!o) Raise("ObjMgr:WriteTo: no object to write");
  auto id = o->type().typeId();
  if (!id) Raise("ObjMgr:WriteTo: " + o->typeName() + " is a value record and has no type id");
  d = &buffer;
  written_.clear();
  written_.emplace(o, 1);
  len_ = 1;
  writeDepth_ = 0;
  d->Wvu16(*id);
  o->type().Write(*o, *this);
}

void ObjMgr::Write(const Message* o) {
  if (!o) {
    d->Wu8(0);
    return;
  }
  if (auto it = written_.find(o); it != written_.end()) {
    d->Wvu32(it->second);
    return;
  }
  auto id = o->type().typeId();
  if (!id) Raise("ObjMgr:Write: the value record " + o->typeName() + " cannot be shared");
  // Recorded before the body, so a reference back to it from inside is written as its index.
  written_.emplace(o, ++len_);
  d->Wvu32(len_);
  d->Wvu16(*id);
  if (++writeDepth_ > kMaxReadDepth)
    Raise("ObjMgr:Write: objects nested deeper than " + std::to_string(kMaxReadDepth) +
          " levels could not be read back");
  o->type().Write(*o, *this);
  --writeDepth_;
}

void ObjMgr::WriteRecord(const Message& r) {
  if (++writeDepth_ > kMaxReadDepth)
    Raise("ObjMgr:Write: objects nested deeper than " + std::to_string(kMaxReadDepth) +
          " levels could not be read back");
  r.type().Write(r, *this);
  --writeDepth_;
}

ReadResult ObjMgr::ReadFrom(WireData& buffer) {
  d = &buffer;
  read_.clear();
  graph_ = MessageGraph::Make();
  depth_ = 0;
  Message* root = nullptr;
  ReadResult result;
  result.code = ReadFirst(root);
  if (result.code == kReadOk) result.object = root->self();
  // Whatever a failed read made goes with its graph; a good one lives on through the root.
  read_.clear();
  graph_.reset();
  return result;
}

int ObjMgr::ReadFirst(Message*& out) {
  out = nullptr;
  if (!graph_) graph_ = MessageGraph::Make();
  auto id = d->Rvu16();
  if (!id.ok()) return id.code;
  if (id.value == 0) return kReadRootTypeIdZero;
  const MessageType* type = registry().lookupId(id.value);
  if (!type) return kReadRootTypeUnknown;
  // In the list before its fields are read, so references to index 1 resolve to it.
  Message& m = graph_->NewUnfilled(*type);
  read_.push_back(&m);
  out = &m;
  return type->Read(m, *this);
}

int ObjMgr::Read(Message*& out) {
  out = nullptr;
  auto index = d->Rvu32();
  if (!index.ok()) return index.code;
  if (index.value == 0) return kReadOk;
  const uint64_t next = read_.size() + 1;
  if (index.value > next) return kReadIndexAhead;
  if (index.value < next) {
    // The same object, not a copy; it may still be having its own fields read (a cycle).
    out = read_[index.value - 1];
    return kReadOk;
  }
  auto id = d->Rvu16();
  if (!id.ok()) return id.code;
  if (id.value == 0) return kReadTypeIdZero;
  const MessageType* type = registry().lookupId(id.value);
  if (!type) return kReadTypeUnknown;
  if (int code = EnterNested()) return code;
  if (!graph_) graph_ = MessageGraph::Make();
  Message& m = graph_->NewUnfilled(*type);
  read_.push_back(&m);
  out = &m;
  int code = type->Read(m, *this);
  LeaveNested();
  return code;
}

int ObjMgr::EnterNested() {
  if (depth_ >= kMaxReadDepth) return kReadTooDeep;
  ++depth_;
  return kReadOk;
}

ObjMgr& gOM() {
  static ObjMgr om;
  return om;
}

WireData& gBB() {
  static WireData bb;
  return bb;
}

WireData& gWriteRoot(WireData& bb, const MessagePtr& pkg) {
  bb.Clear();
  gOM().WriteTo(bb, pkg);
  return bb;
}

}  // namespace lk
