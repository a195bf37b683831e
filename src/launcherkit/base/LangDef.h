#pragma once
// The language table: 21 languages, each with an id (also its position in `Languages`) and a
// short code. Id 0 is in no table: it means that no language has been chosen yet. Display
// names and remote translation codes live beside it in `const_def` and `GetTranslate`.
//
// Module `launcherkit.src.base.LangDef`; `Tools_Base` loads it, publishes it as the global
// `LangDef` and copies its fields.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lk {

struct LanguageRecord {
  int id = 0;
  std::string name;  // the code
  friend bool operator==(const LanguageRecord&, const LanguageRecord&) = default;
};

class LangDef {
 public:
  static constexpr const char* kModule = "launcherkit.src.base.LangDef";
  static constexpr const char* kGlobal = "LangDef";

  static constexpr int LANG_CN = 1;
  static constexpr int LANG_EN = 2;
  static constexpr int LANG_MM = 3;
  static constexpr int LANG_MS = 4;
  static constexpr int LANG_IDN = 5;
  static constexpr int LANG_VN = 6;
  static constexpr int LANG_THA = 7;
  static constexpr int LANG_INA = 8;
  static constexpr int LANG_TC = 9;
  static constexpr int LANG_KO = 10;
  static constexpr int LANG_ES = 11;
  static constexpr int LANG_PT = 12;
  static constexpr int LANG_DA = 13;
  static constexpr int LANG_BG = 14;
  static constexpr int LANG_NL = 15;
  static constexpr int LANG_IT = 16;
  static constexpr int LANG_DE = 17;
  static constexpr int LANG_FR = 18;
  static constexpr int LANG_JA = 19;
  static constexpr int LANG_PH = 20;
  static constexpr int LANG_BD = 21;

  LangDef();
  // Registers the module's loader with the module cache (once).
  static void registerModule();

  // Position i - 1 holds the language with id i.
  std::vector<LanguageRecord> Languages;
  // The record of the id; nothing for 0 or an id above 21.
  std::optional<LanguageRecord> byId(int id) const;
};

}  // namespace lk
