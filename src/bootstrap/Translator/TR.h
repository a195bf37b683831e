#pragma once
// `TR` and its companions, as the shell's translator defines them.
//
// `TR(text)` (runtime/Translate.h, the entry point every screen calls) gives the text itself
// while the language is "cn", else its stored translation, or the text itself when the
// dictionary has none or only "". Loading the shell's translator installs `translateText`
// behind that entry point. `TR_` is the same function under its second name.
#include <string>
#include <string_view>

#include "runtime/Translate.h"

namespace lk {

std::string translateText(std::string_view text);

inline std::string TR_(std::string_view text) { return TR(text); }

}  // namespace lk
