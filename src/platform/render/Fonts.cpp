#include "platform/render/Fonts.h"

#include <SDL_ttf.h>

#include <cstdlib>
#include <filesystem>

namespace lk::render {

namespace {
constexpr const char* kDebianFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// SDL_ttf is started once and stays up while any Fonts lives.
int gTtfUsers = 0;
}  // namespace

std::optional<std::string> findCjkFont(std::string* why) {
  std::error_code ec;
  if (const char* env = std::getenv("LK_FONT"); env && *env) {
    if (std::filesystem::is_regular_file(env, ec)) return std::string(env);
    if (why) *why = std::string("LK_FONT names ") + env + ", which is not a file";
    return std::nullopt;
  }
  if (std::filesystem::is_regular_file(kDebianFont, ec)) return std::string(kDebianFont);
  if (why)
    *why = std::string("no font covering Chinese: ") + kDebianFont +
           " is missing (install the Debian package fonts-wqy-microhei, or name a font file "
           "in LK_FONT)";
  return std::nullopt;
}

Fonts::Fonts() {
  auto found = findCjkFont(&error_);
  if (!found) return;
  if (gTtfUsers == 0 && TTF_Init() != 0) {
    error_ = std::string("cannot start the font library: ") + TTF_GetError();
    return;
  }
  ++gTtfUsers;
  path_ = *found;
}

Fonts::~Fonts() {
  for (auto& [size, font] : bySize_) TTF_CloseFont(font);
  if (!path_.empty() && --gTtfUsers == 0) TTF_Quit();
}

TTF_Font* Fonts::at(int pixels) {
  if (path_.empty()) return nullptr;
  if (pixels < 1) pixels = 1;
  auto it = bySize_.find(pixels);
  if (it != bySize_.end()) return it->second;
  TTF_Font* f = TTF_OpenFont(path_.c_str(), pixels);
  if (f) bySize_[pixels] = f;
  return f;
}

}  // namespace lk::render
