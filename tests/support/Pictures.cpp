#include "support/Pictures.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace lk::test {

bool writeSolidPng(const std::string& path, int width, int height, Rgba color) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return false;
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, color.r, color.g, color.b, color.a));
  const bool ok = IMG_SavePNG(s, path.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

// Compares each colour channel on its own and ignores alpha.
bool near(Rgba a, Rgba b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

double contrastRatio(Rgba a, Rgba b) {
  auto luminance = [](Rgba c) {
    auto linear = [](uint8_t v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int Ink::count() const {
  int n = 0;
  for (bool b : on) n += b;
  return n;
}

Ink inkBetween(const render::OffscreenRenderer& drawn, const render::OffscreenRenderer& without,
               int x, int y, int width, int height, int tolerance) {
  x = std::max(0, x);
  y = std::max(0, y);
  // Cuts the region to the picture: with a drawn width of 100 and x = 90, a width of 20 becomes
  // 10, and x = 120 gives 0. Only the size of drawn is consulted, so without should be at least as
  // large.
  width = std::max(0, std::min(width, drawn.width() - x));
  height = std::max(0, std::min(height, drawn.height() - y));
  Ink ink{x, y, width, height, {}};
  ink.on.reserve(static_cast<size_t>(width * height));
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px)
      ink.on.push_back(
          !near(drawn.pixel(x + px, y + py), without.pixel(x + px, y + py), tolerance));
  return ink;
}

Ink trimmed(const Ink& ink) {
  // The bounds start inverted, so the first inked pixel sets all four. Ink at (3,2) and (5,4)
  // gives a 3 by 3 result; with no ink, x1 and y1 stay -1 and the size is 0 by 0.
  int x0 = ink.width, y0 = ink.height, x1 = -1, y1 = -1;
  for (int py = 0; py < ink.height; ++py)
    for (int px = 0; px < ink.width; ++px)
      if (ink.at(px, py)) {
        x0 = std::min(x0, px), y0 = std::min(y0, py);
        x1 = std::max(x1, px), y1 = std::max(y1, py);
      }
  Ink out{ink.x + std::max(0, x0),
          ink.y + std::max(0, y0),
          x1 < 0 ? 0 : x1 - x0 + 1,
          y1 < 0 ? 0 : y1 - y0 + 1,
          {}};
  for (int py = 0; py < out.height; ++py)
    for (int px = 0; px < out.width; ++px) out.on.push_back(ink.at(x0 + px, y0 + py));
  return out;
}

bool containsPattern(const Ink& ink, const Ink& pattern, double slack) {
  // An empty pattern is refused, because it would match at every position.
  if (pattern.width == 0 || pattern.width > ink.width || pattern.height > ink.height) return false;
  // Rounded down: a 10 by 8 pattern with a slack of 0.05 may differ in 4 pixels.
  const int allowed = static_cast<int>(slack * pattern.width * pattern.height);
  for (int oy = 0; oy + pattern.height <= ink.height; ++oy)
    for (int ox = 0; ox + pattern.width <= ink.width; ++ox) {
      int wrong = 0;
      for (int py = 0; py < pattern.height && wrong <= allowed; ++py)
        for (int px = 0; px < pattern.width && wrong <= allowed; ++px)
          wrong += ink.at(ox + px, oy + py) != pattern.at(px, py);
      if (wrong <= allowed) return true;
    }
  return false;
}

void keepPicture(render::OffscreenRenderer& picture, const std::string& name) {
  const char* dir = std::getenv("LK_TEST_PICTURES");
  if (!dir || !*dir) return;
  std::filesystem::create_directories(dir);
  picture.savePng((std::filesystem::path(dir) / (name + ".png")).string());
}

Ink inkOfNode(render::OffscreenRenderer& picture, render::OffscreenRenderer& without,
              engine::Node& node) {
  picture.paintRunningScene();
  node.setVisible(false);
  without.paintRunningScene();
  node.setVisible(true);
  return trimmed(inkBetween(picture, without, 0, 0, 1280, 720));
}

}  // namespace lk::test
