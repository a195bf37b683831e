/*
 * Keeps the dictionary that maps source texts to translations and the shared instance that holds
 * it. addFile resolves, reads and parses a table, then passes the array to add, which merges it
 * into what is already there. Callers that want a fresh language must therefore call clear first.
 */
#include "bootstrap/Translator/Translator.h"

#include "platform/fs/FileUtils.h"
#include "runtime/Env.h"
#include "runtime/Json.h"
#include "runtime/Log.h"

namespace lk {
namespace i18n {

// Anything but an array adds nothing and returns 0, so the count alone does not tell a bad table
// from a good one; addFile checks the shape beforehand.
size_t Translator::add(const nlohmann::json& dict) {
  size_t skipped = 0;
  if (!dict.is_array()) return skipped;
  for (const auto& item : dict) {
    if (!item.is_object()) {
      ++skipped;
      continue;
    }
    auto text = item.find("text");
    if (text == item.end() || !text->is_string()) {
      ++skipped;
      continue;
    }
    // A missing or non-text translation counts as untranslated, like "".
    auto tr = item.find("translate");
    dictianary.insert_or_assign(text->get<std::string>(), tr != item.end() && tr->is_string()
                                                              ? tr->get<std::string>()
                                                              : std::string());
  }
  return skipped;
}

bool Translator::addFile(const std::string& fileName) {
  std::string full = fileUtils().fullPathForFilename(fileName);
  if (full.empty()) {
    print("file not exists:", fileName);
    return false;
  }
  auto text = fileUtils().getStringFromFile(full);
  if (!text) {
    // From here on the result is true even on failure, because it reports only that the file was
    // found.
    print("translation table cannot be read:", full);
    return true;
  }
  auto dict = decodeJson(*text);
  if (!dict) {
    print("translation table is not JSON:", full);
    return true;
  }
  if (!dict->is_array()) {
    print("translation table is not an array:", full);
    return true;
  }
  if (size_t skipped = add(*dict))
    print("translation table ", full, ": skipped entries without text: ", skipped);
  return true;
}

// The flag separates a text that is missing from one stored with an empty translation; both come
// with "".
std::pair<bool, std::string> Translator::translate(std::string_view text) const {
  auto it = dictianary.find(std::string(text));
  if (it == dictianary.end()) return {false, ""};
  return {true, it->second};
}

}  // namespace i18n

using i18n::Translator;

std::shared_ptr<Translator> currentTranslator() { return env().get<Translator>(kTranslatorSlot); }

// An instance created here starts in the shell stage without hooks, and is stored in the slot so
// that later callers share it.
std::shared_ptr<Translator> ensureTranslator() {
  auto t = currentTranslator();
  if (!t) {
    t = std::make_shared<Translator>();
    env().set(kTranslatorSlot, t);
  }
  return t;
}

}  // namespace lk
