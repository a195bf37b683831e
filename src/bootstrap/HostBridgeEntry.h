#pragma once
// The bridge method map (module `bootstrap.src.HostBridgeEntry`).
//
// A host build may serve its Android bridge methods from another class and under other
// names. It then ships a method map file in the `src/` folder of the default resource root:
// any file whose name contains ".mp", holding one JSON object, either plain or scrambled
// (byte 1 is 0xFF, byte 2 a key byte K, the rest the JSON text with every byte XOR-ed with K):
//
//   {"class": "com/host/Bridge", "methods": [["getSystemModel", "m01"], ...]}
//
// When the start-up shell loads this module, `host_bridge_entry_init` reads the first such
// file once and, on Android, installs a renaming layer under every later bridge call: any
// class path and method m go to the map's class under rename(m) (m itself without a pair),
// with the same arguments and signature; the runtime's existence test is renamed alike and
// logs "checkStaticMethod:" m " ==>>  " rename(m). On the other systems the map is only read
// and logged. No fault of the map stops the start-up: calls then go out unrenamed.
#include <map>
#include <optional>
#include <string>

namespace lk {

class ModuleCache;

inline constexpr const char* kHostBridgeEntryModule = "bootstrap.src.HostBridgeEntry";

struct MethodMap {
  std::string bridgeClass;
  std::map<std::string, std::string> rename;  // the scripts' name -> the host's name

  const std::string& hostName(const std::string& scriptsName) const;
};

// Decodes the bytes of a method map file and checks its content, logging each step; nothing
// when the map is given up.
std::optional<MethodMap> decodeMethodMap(const std::string& bytes);
// Logs the map and, on Android, puts the renaming layer under the host runtime's bridge.
void installMethodMap(const MethodMap& map);

// Finds, reads and installs the map; runs once per process (a later call does nothing).
void host_bridge_entry_init();
// Registers the module, whose loading runs host_bridge_entry_init.
void registerHostBridgeEntry(ModuleCache& cache);

}  // namespace lk
