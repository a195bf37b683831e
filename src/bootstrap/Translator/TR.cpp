#include "bootstrap/Translator/TR.h"

#include "bootstrap/Translator/GetLang.h"
#include "bootstrap/Translator/Translator.h"

namespace lk {

std::string translateText(std::string_view text) {
  if (GetLang() == "cn") return std::string(text);
  auto t = currentTranslator();
  if (!t) return std::string(text);
  auto [found, translated] = t->translate(text);
  if (!found || translated.empty()) return std::string(text);
  return translated;
}

}  // namespace lk
