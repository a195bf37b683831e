// Fuzzes ObjMgr's reading of one package with every catalogue of assets/ loaded, plus a
// schema that uses every field kind (records, lists of records, nullable, cycles).
//
// Beside "never crashes, never leaks", it checks one property: a package that reads writes
// back to exactly the bytes the read consumed, because reads accept only the shortest form of
// every value and the writer numbers objects in the order the reader met them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "catalog/CatalogueLoader.h"
#include "catalog/MessageDump.h"
#include "catalog/ObjMgr.h"

namespace {

constexpr std::string_view kAllKinds = R"(catalogue fuzzkinds "t"
message F_Node 60001
  i32 Int32
  u32 UInt32
  i16 Int16
  i64 Int64
  u64 UInt64
  d Double
  s String
  b Boolean
  n Nullable<Int32>
  next Shared<F_Node>
  rec F_Rec
  recs List<F_Rec>
  nodes List<Shared<F_Node>>
  strs List<String>
message F_Leaf 60002 : F_Node
  tail List<Int64>
record F_Rec
  a Int32
  inner F_Inner
  back Shared<F_Node>
record F_Inner
  flag Boolean
  ns List<Nullable<Int32>>
count types=4 messages=2 fields=20
)";

lk::ObjMgr& Om() {
  static lk::ObjMgr* om = [] {
    auto reg = std::make_shared<lk::TypeRegistry>();
    lk::CatalogueFiles files({std::string(LK_ASSETS_DIR) + "/src"});
    std::vector<std::string> present;
    std::vector<std::string> known = lk::LauncherCatalogueModules();
    known.emplace_back(lk::kSlotComModule);
    for (const auto& m : known)
      if (files.find(m)) present.push_back(m);
    lk::CatalogueLoader loader(reg, files);
    for (const auto& load : {loader.Load(present), loader.LoadText(kAllKinds, "fuzzkinds.cat")}) {
      if (!load.ok()) {
        fprintf(stderr, "%s\n", load.error.c_str());
        abort();
      }
    }
    return new lk::ObjMgr(reg);
  }();
  return *om;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lk::WireData in{std::span<const uint8_t>(data, size)};
  lk::ReadResult r = Om().ReadFrom(in);
  if (r.code != lk::kReadOk) return 0;
  lk::WireData out;
  Om().WriteTo(out, r.object);
  if (out.view() != std::string_view(reinterpret_cast<const char*>(data), in.GetOffset()))
    __builtin_trap();
  // Dumps walk the same graph, cycles included.
  (void)lk::MessageDumpLines(*r.object);
  (void)lk::NetDumpLines(*r.object);
  return 0;
}
