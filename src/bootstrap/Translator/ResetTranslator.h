#pragma once
// Reloading the dictionary for the current language.
//
// `ResetTranslator`: clears the dictionary; for any language but "cn" (the source language,
// which needs no table) it loads the shell table "bootstrap/res/i18n/bootstrap_<code>.json".
// In the package stage it then loads the package tables of the language's remote codes
// through `LoadHttpLang` with "launcherkit/res/i18n/{lang}.json": a package table that
// exists replaces the shell table; with two codes the loading stops at the first absent
// table and the last table loaded is the dictionary; a language without remote codes keeps
// the shell table.
//
// A language code that is not a plain name (letters, digits, '_' and '-') names no table:
// codes come from the navigation service, and such a code must not reach a file path.
#include <string>
#include <vector>

namespace lk {

void ResetTranslator();

// One code: every "{lang}" of the pattern becomes the code. No such file on the search paths:
// false, the dictionary unchanged. Otherwise the dictionary is cleared and the file loaded:
// true. A list: each code in order, stopping at the first false.
bool LoadHttpLang(const std::string& pattern, const std::string& lang);
bool LoadHttpLang(const std::string& pattern, const std::vector<std::string>& langs);

inline constexpr const char* kPackageTablePattern = "launcherkit/res/i18n/{lang}.json";
// "bootstrap/res/i18n/bootstrap_" + code + ".json"
std::string shellTableName(const std::string& code);
// Whether a language code may be part of a file or folder name.
bool isPlainLanguageCode(const std::string& code);

}  // namespace lk
