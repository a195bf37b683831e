#pragma once
// `const_def`: the launcher's constant tables, the global its module creates when it loads
// (Env slot "const_def", module "launcherkit.src.const_def").
//
// - `ServiceList`: the contact-app icon of a region code of the navigation configuration;
//   keys are compared exactly ("Gha" has its capital letter), a region without a row has no
//   icon.
// - `LangList`: the display name of each language code for the language lists; a code
//   without one is shown as "简体中文" (`DisplayNameOf`).
// - `DefaultPath`: the default resource root (the app's own files); `WritablePath`: the
//   writable path followed by "download/", where the downloaded package trees lie. Both are
//   taken when the module loads, so each load takes them again.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lk {

struct const_def {
  std::map<std::string, std::string, std::less<>> ServiceList;
  std::map<std::string, std::string, std::less<>> LangList;
  std::string DefaultPath;
  std::string WritablePath;

  // The display name of a code, "简体中文" when LangList lacks it.
  std::string DisplayNameOf(std::string_view code) const;
  // The contact icon of a region, nothing when the region has none.
  std::optional<std::string> ServiceIconOf(std::string_view region) const;
};

inline constexpr const char* kConstDefModule = "launcherkit.src.const_def";
inline constexpr const char* kConstDefSlot = "const_def";
inline constexpr const char* kFallbackDisplayName = "简体中文";

// Builds the tables anew, from the file utilities' paths at this moment.
std::shared_ptr<const_def> MakeConstDef();
// Registers the module: loading it builds the tables and sets the global.
void registerConstDefModule();

}  // namespace lk
