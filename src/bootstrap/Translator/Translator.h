#pragma once
// The translator: one dictionary from source text (the launcher's Chinese texts) to the text
// of the current language, loaded from JSON tables, and the front end that decides which
// language is current and which tables make the dictionary.
//
// There is one translator per run, the global `Translator` (Env slot "Translator"), created
// when the start-up shell loads its translator and shared by the launcher package afterwards.
// The front end has two stages:
// - Shell: the start-up shell's. The language comes from the navigation result
//   (`ConfigParam`) alone, and the dictionary is the shell's table of that language.
// - Package: entered when the launcher package loads its translator front end. The language
//   becomes the one chosen in the settings (once the screen kit is loaded), "Default
//   Language" is printed when it falls back to "en", and a package table of the language,
//   when one exists, replaces the shell's table.
// `TR` and the dictionary are the same in both stages; the package's modules only fill in
// the hooks below, so both stages run this one implementation.
//
// Translation tables are JSON arrays of objects with the members "text" (the source text,
// placeholders such as "%d" included) and "translate". Bad tables never raise: a table that is
// not JSON or not an array adds nothing, an entry without a text is skipped, each with a log
// line that names the file.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lk {

// The class lives in its own namespace because `lk::Translator` names the function type of
// the translation entry point (runtime/Translate.h).
namespace i18n {

enum class TranslatorStage { Shell, Package };

struct TranslatorFrontEnd {
  TranslatorStage stage = TranslatorStage::Shell;
  // Package stage: the code chosen in the settings ("" when the settings hold no known
  // language), or nothing while the screen kit is not loaded, in which case the navigation
  // result decides as in the shell stage.
  std::function<std::optional<std::string>()> chosenLanguage;
  // Package stage: the remote codes under which the package tables of a language are named,
  // tried in order; nothing for a language without package tables.
  std::function<std::optional<std::vector<std::string>>(const std::string& code)> remoteCodes;
};

class Translator {
 public:
  // Stores the "translate" of each item under its "text", in array order, so a later item
  // replaces an earlier one. Items without a text are skipped; their number is returned.
  size_t add(const nlohmann::json& dict);
  // Loads a table file found through the search paths: false (and "file not exists:" with the
  // name) when there is no such file, true otherwise, whatever the file holds.
  bool addFile(const std::string& fileName);
  void clear() { dictianary.clear(); }
  // Whether the text is in the dictionary, and its stored translation ("" when not).
  std::pair<bool, std::string> translate(std::string_view text) const;

  std::unordered_map<std::string, std::string> dictianary;
  TranslatorFrontEnd front;
};

}  // namespace i18n

using i18n::TranslatorFrontEnd;
using i18n::TranslatorStage;

inline constexpr const char* kTranslatorSlot = "Translator";

// The global Translator, or nothing before the shell has loaded its translator.
std::shared_ptr<i18n::Translator> currentTranslator();
// The global Translator, created when there is none yet.
std::shared_ptr<i18n::Translator> ensureTranslator();

}  // namespace lk
