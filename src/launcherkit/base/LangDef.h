#pragma once
// `LangDef`: the 21 languages the launcher knows.
//
// A language has an id (stored in the settings and in the user-defaults key "language") and
// a short code (`name`: navigation configuration, resource folders, table names). The id is
// also the language's position in `Languages`, counted from 1, so callers look a language up
// by its id. Id 0 is in no table: it means that no language has been chosen yet.
// "ind" (`LANG_IDN`) and "ina" (`LANG_INA`) are two different languages.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lk {

struct Language {
  int id;
  std::string_view name;
};

struct LangDef {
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

  // Languages[id - 1] is the language of that id.
  static constexpr std::array<Language, 21> Languages = {{
      {LANG_CN, "cn"}, {LANG_EN, "en"},   {LANG_MM, "mm"},   {LANG_MS, "ms"}, {LANG_IDN, "ind"},
      {LANG_VN, "vn"}, {LANG_THA, "tha"}, {LANG_INA, "ina"}, {LANG_TC, "tc"}, {LANG_KO, "ko"},
      {LANG_ES, "es"}, {LANG_PT, "pt"},   {LANG_DA, "da"},   {LANG_BG, "bg"}, {LANG_NL, "nl"},
      {LANG_IT, "it"}, {LANG_DE, "de"},   {LANG_FR, "fr"},   {LANG_JA, "ja"}, {LANG_PH, "ph"},
      {LANG_BD, "bd"},
  }};

  // The language of an id; nothing for 0, negative ids and ids above 21.
  static const Language* Find(int64_t id);
  // The id of a code; nothing for a code that no language has.
  static std::optional<int> IdOf(std::string_view name);
};

}  // namespace lk
