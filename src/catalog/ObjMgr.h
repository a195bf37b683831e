#pragma once
// ObjMgr: the object-graph serialiser.
//
// A package body is the root object's type id (`Wvu16`) followed by its fields. Every other
// object reached through a Shared<T> field (or a list of them) is a shared reference: the byte
// 0 for none; the next free index, its type id and its body for an object not met before in
// this package; or the index of an object already met (a back-reference, so shared objects
// and cycles keep their shape). The root is index 1 and its index is never written; other
// objects are numbered 2, 3, ... in the order a depth-first walk first meets them. Objects
// are told apart by identity, not by content.
//
// Read codes (0 is success; any other ends the read and drops what it made):
//   the buffer's own code (WireData.h) from any failed buffer read, passed up unchanged;
//   56  the root type id is 0;            60  no type is registered for the root type id;
//   87  a new shared object's id is 0;    91  no type is registered for that id;
//   102 an index beyond the next free index;
//   110 new objects nested deeper than kMaxReadDepth;
//   -1  a list count larger than the bytes left.
//
// One instance serves one write or one read at a time; `WriteTo` and `ReadFrom` start afresh,
// so the shared instance `gOM()` serves every send and every received package in turn. A
// write or read runs to its end without yielding.
#include <cstdint>
#include <memory>
#include <vector>

#include "catalog/Message.h"
#include "catalog/MessageType.h"
#include "catalog/TypeRegistry.h"
#include "platform/net/WireData.h"

namespace lk {

enum ReadCode : int {
  kReadOk = 0,
  kReadRootTypeIdZero = 56,
  kReadRootTypeUnknown = 60,
  kReadTypeIdZero = 87,
  kReadTypeUnknown = 91,
  kReadIndexAhead = 102,
  kReadTooDeep = 110,
  kReadListTooLong = -1,
};

// Text naming any read code, the buffer's included ("no type is registered for the root
// type id"), for logs and tools.
std::string ReadCodeName(int code);

// How deep new objects (shared ones and value records) may nest in one package. Real
// packages nest a few levels; the bound keeps hostile input from exhausting the stack.
inline constexpr int kMaxReadDepth = 100;

struct [[nodiscard]] ReadResult {
  int code = kReadOk;
  MessagePtr object;  // the root, on code 0
};

class ObjMgr {
 public:
  // An instance that reads with the application's registry, whichever it is at the time.
  ObjMgr() = default;
  // An instance bound to `registry` (tools and tests that load catalogues of their own).
  explicit ObjMgr(std::shared_ptr<TypeRegistry> registry) : registry_(std::move(registry)) {}

  static std::shared_ptr<ObjMgr> Create() { return std::make_shared<ObjMgr>(); }
  // Stores a type under its id in the application's registry; the newest wins.
  static void Register(const TypePtr& type) { typeRegistry()->Register(type); }

  // Writes `o` as the root of a package into `d`. Raises when there is no object or the
  // object is a value record (a root needs a type id).
  void WriteTo(WireData& d, const Message* o);
  void WriteTo(WireData& d, const MessagePtr& o) { WriteTo(d, o.get()); }
  // Reads one package from `d`: the code and, on 0, the root object.
  ReadResult ReadFrom(WireData& d);

  // Steps of the generated form, called by MessageType::Read and Write.
  void Write(const Message* o);        // one shared reference
  int ReadFirst(Message*& out);        // the root
  int Read(Message*& out);             // one shared reference; nullptr for index 0
  void WriteRecord(const Message& r);  // a value record, inline
  // Depth bookkeeping of value records read inline: a non-zero code when too deep.
  int EnterNested();
  void LeaveNested() { --depth_; }

  // The buffer of the current write or read.
  WireData* d = nullptr;

 private:
  friend class MessageType;
  friend class BodyReader;
  friend class BodyWriter;
  TypeRegistry& registry() const;

  std::shared_ptr<TypeRegistry> registry_;
  // Writing: this write's number (objects met in it carry it with their index), and the
  // highest index given out.
  uint64_t gen_ = 0;
  uint32_t len_ = 0;
  int writeDepth_ = 0;
  // Reading: the objects read so far, index n at position n - 1, all in one new graph.
  std::vector<Message*> read_;
  std::shared_ptr<MessageGraph> graph_;
  int depth_ = 0;
};

// The application's serialiser instance and send buffer.
ObjMgr& gOM();
WireData& gBB();
// Clears `bb`, writes `pkg` into it as a root with gOM() and returns `bb`.
WireData& gWriteRoot(WireData& bb, const MessagePtr& pkg);

}  // namespace lk
