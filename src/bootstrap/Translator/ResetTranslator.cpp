/*
 * Rebuilds the shared dictionary for the language GetLang reports. The shell table is loaded first
 * as a base, and in the package stage LoadHttpLang may then replace it, clearing the dictionary
 * only once a package table is known to exist.
 */
#include "bootstrap/Translator/ResetTranslator.h"

#include "bootstrap/Translator/GetLang.h"
#include "bootstrap/Translator/Translator.h"
#include "platform/fs/FileUtils.h"
#include "runtime/Log.h"

namespace lk {

std::string shellTableName(const std::string& code) {
  return "bootstrap/res/i18n/bootstrap_" + code + ".json";
}

// The comparison is byte by byte against ASCII, independent of locale: "zh-TW" passes, while
// "../x" and "" fail.
bool isPlainLanguageCode(const std::string& code) {
  if (code.empty()) return false;
  for (char c : code) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void ResetTranslator() {
  auto t = ensureTranslator();
  std::string code = GetLang();
  // Clearing comes before the early returns, so "cn" or a rejected code leaves an empty
  // dictionary, not the previous language's texts.
  t->clear();
  if (code == "cn") return;
  if (!isPlainLanguageCode(code)) {
    print("language code names no translation table:", code);
    return;
  }
  std::string full = fileUtils().fullPathForFilename(shellTableName(code));
  if (full.empty())
    print("file not exists:", shellTableName(code));
  else
    t->addFile(full);
  if (t->front.stage != TranslatorStage::Package || !t->front.remoteCodes) return;
  auto remote = t->front.remoteCodes(code);
  if (!remote) return;
  LoadHttpLang(kPackageTablePattern, *remote);
}

bool LoadHttpLang(const std::string& pattern, const std::string& lang) {
  std::string name = pattern;
  const std::string key = "{lang}";
  // The search resumes behind the inserted code, so a code that itself contained "{lang}" could
  // not loop forever.
  for (size_t at = name.find(key); at != std::string::npos; at = name.find(key, at + lang.size()))
    name.replace(at, key.size(), lang);
  if (!fileUtils().isFileExist(name)) {
    print("file not exists:", name);
    return false;
  }
  auto t = ensureTranslator();
  t->clear();
  t->addFile(name);
  return true;
}

// With two codes whose second table is absent, the first table stays loaded although the result is
// false. An empty list gives true and changes nothing.
bool LoadHttpLang(const std::string& pattern, const std::vector<std::string>& langs) {
  for (const auto& lang : langs)
    if (!LoadHttpLang(pattern, lang)) return false;
  return true;
}

}  // namespace lk
