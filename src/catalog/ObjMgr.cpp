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

namespace {
// Read objects take about 7 bytes of memory for each byte of their package (a slot is 40
// bytes, most values take 1 to 8 on the wire), so one block of about that size, made at the
// start of a read, saves a chain of growing ones (the block is capped for large packages).
constexpr size_t kGraphBytesPerWireByte = 8;
}  // namespace

TypeRegistry& ObjMgr::registry() const { return registry_ ? *registry_ : *typeRegistry(); }

ReadResult ObjMgr::ReadFrom(WireData& buffer) {
  d = &buffer;
  read_.clear();
  graph_ = MessageGraph::Make();
  graph_->reserve(buffer.GetLeft() * kGraphBytesPerWireByte);
  depth_ = 0;
  Message* root = nullptr;
  ReadResult result;
  result.code = ReadFirst(root);
  // Whatever a failed read made goes with its graph; a good one lives on through the root.
  if (result.code == kReadOk) result.object = MessagePtr(std::move(graph_), root);
  read_.clear();
  graph_.reset();
  return result;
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
