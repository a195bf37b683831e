#pragma once
// `GetLang`: the code of the current language.
//
// 1. In the package stage, once the screen kit is loaded: the code of the language chosen
//    in the settings (the navigation result is not consulted then).
// 2. Otherwise: the entry of the navigation result's `Language` at its `default_Language`.
// 3. Nothing or "" gives "en"; the package stage then prints "Default Language".
// So the shell speaks English until the navigation configuration is read, then its default
// language; the package speaks the chosen one.
#include <string>

namespace lk {

std::string GetLang();

}  // namespace lk
