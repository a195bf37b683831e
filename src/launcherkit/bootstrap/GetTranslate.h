#pragma once
// `GetTranslate`: the codes under which the remote translation service names the package
// translation tables of each language (module "launcherkit.src.bootstrap.GetTranslate"; the
// package's translator loader publishes the class as the global `GetTranslate`).
//
// Most languages have one remote code; "mm" has two, tried in the order "my1", "my2"; "ms"
// has none. "cn" has "zh_CN", which is never used: the source language loads no table.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lk {

class GetTranslate {
 public:
  static const std::map<std::string, std::vector<std::string>, std::less<>>& Lang2HttpLang();
  // The remote codes of a language, nothing when it has none.
  static std::optional<std::vector<std::string>> RemoteCodesOf(std::string_view code);
  // Kept for callers of the older package; it does nothing.
  static void RequireTR() {}
};

inline constexpr const char* kGetTranslateModule = "launcherkit.src.bootstrap.GetTranslate";
inline constexpr const char* kGetTranslateSlot = "GetTranslate";

}  // namespace lk
