/*
 * Looks up the remote codes of a language in a fixed table built on first use.
 */
#include "launcherkit/bootstrap/GetTranslate.h"

namespace lk {

// The transparent comparator `std::less<>` lets `find` take a `string_view` without building a
// string.
const std::map<std::string, std::vector<std::string>, std::less<>>& GetTranslate::Lang2HttpLang() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
      {"cn", {"zh_CN"}}, {"en", {"en"}},  {"mm", {"my1", "my2"}}, {"ind", {"id"}}, {"vn", {"vi"}},
      {"tha", {"th"}},   {"ina", {"hi"}}, {"tc", {"zh_TW"}},      {"ko", {"ko"}},  {"es", {"es"}},
      {"pt", {"pt"}},    {"da", {"da"}},  {"bg", {"bg"}},         {"nl", {"nl"}},  {"it", {"it"}},
      {"de", {"de"}},    {"fr", {"fr"}},  {"ja", {"ja"}},         {"ph", {"phl"}}, {"bd", {"bd"}},
  };
  return table;
}

std::optional<std::vector<std::string>> GetTranslate::RemoteCodesOf(std::string_view code) {
  const auto& t = Lang2HttpLang();
  auto it = t.find(code);
  // "mm" gives "my1" and "my2", while "ms" is not in the table and gives nothing.
  if (it == t.end()) return std::nullopt;
  return it->second;
}

}  // namespace lk
