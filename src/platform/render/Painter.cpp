#include "platform/render/Painter.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Director.h"

namespace lk::render {

namespace {
// Bounds on what a painter keeps; past them it starts afresh (a screen's worth is far less).
constexpr size_t kMaxImages = 256;
constexpr size_t kMaxTexts = 1024;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

Painter::Painter(SDL_Renderer* renderer) : renderer_(renderer) {}

// Runs while the SDL renderer still exists, since these textures belong to it.
Painter::~Painter() {
  for (auto& [key, entry] : images_) SDL_DestroyTexture(entry.second);
  for (auto& [key, t] : texts_) SDL_DestroyTexture(t.texture);
}

void Painter::abandonTextures() {
  images_.clear();
  texts_.clear();
}

SDL_FRect Painter::toPixels(const engine::Rect& r) const {
  return {static_cast<float>(area_.x + r.origin.x * scale_),
          static_cast<float>(area_.y + (visibleHeight_ - r.origin.y - r.size.height) * scale_),
          static_cast<float>(r.size.width * scale_), static_cast<float>(r.size.height * scale_)};
}

void Painter::paint(const DrawList& list, engine::Size visible, int pixelWidth, int pixelHeight) {
  paint(list, visible, SDL_Rect{0, 0, pixelWidth, pixelHeight});
}

void Painter::paint(const DrawList& list, engine::Size visible, SDL_Rect area) {
  area_ = area;
  scale_ = visible.width > 0 ? area.w / visible.width : 1;
  visibleHeight_ = visible.height > 0 ? visible.height : area.h / scale_;
  clips_.clear();
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  // What lies outside the visible size (a background wider than the screen) stays off the
  // bars around the area.
  if (area_.w > 0 && area_.h > 0) SDL_RenderSetClipRect(renderer_, &area_);
  for (const auto& s : list) {
    const bool clippedAway = !clips_.empty() && (clips_.back().w <= 0 || clips_.back().h <= 0);
    if (clippedAway && s.kind != DrawStep::Kind::PushClip && s.kind != DrawStep::Kind::PopClip)
      continue;
    switch (s.kind) {
      case DrawStep::Kind::Fill: {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, s.color.r, s.color.g, s.color.b,
                               static_cast<Uint8>(s.opacity));
        const SDL_FRect r = toPixels(s.box);
        SDL_RenderFillRectF(renderer_, &r);
        break;
      }
      case DrawStep::Kind::Image:
        drawImage(s);
        break;
      case DrawStep::Kind::Text:
        drawText(s);
        break;
      case DrawStep::Kind::Spinner:
        drawSpinner(s);
        break;
      case DrawStep::Kind::PushClip:
        pushClip(s);
        break;
      case DrawStep::Kind::PopClip:
        popClip();
        break;
    }
  }
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_RenderFlush(renderer_);
}

SDL_Texture* Painter::imageTexture(const std::string& fullPath) {
  auto* d = engine::Director::current();
  auto img = d ? d->getTextureCache().image(fullPath) : nullptr;
  if (!img) return nullptr;
  // The key is the image's address. The entry also holds a shared_ptr to the image, so that
  // address cannot pass to another image while its texture is cached.
  auto it = images_.find(img.get());
  if (it != images_.end()) return it->second.second;
  if (images_.size() >= kMaxImages) {
    for (auto& [key, entry] : images_) SDL_DestroyTexture(entry.second);
    images_.clear();
  }
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, img->surface());
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  images_[img.get()] = {img, t};
  return t;
}

void Painter::drawImage(const DrawStep& s) {
  SDL_Texture* t = imageTexture(s.image);
  if (!t || s.part <= 0) return;
  int tw = 0, th = 0;
  SDL_QueryTexture(t, nullptr, nullptr, &tw, &th);
  const double part = std::min(1.0, s.part);
  SDL_FRect dst = toPixels(s.box);
  SDL_Rect src{0, 0, tw, th};
  if (part < 1) {
    // Only a share of the image is shown, cut from source and target alike so it is not squashed.
    // A texture 200 wide with part 0.25 gives a source 50 wide; from the right it starts at 150,
    // and a target 400 wide shrinks to 100 and moves right by 300. At least one source column is
    // kept.
    src.w = std::max(1, static_cast<int>(std::lround(tw * part)));
    if (s.fromRight) src.x = tw - src.w;
    const float shown = static_cast<float>(dst.w * part);
    if (s.fromRight) dst.x += dst.w - shown;
    dst.w = shown;
  }
  // Colour and alpha stay set on a texture, and steps share textures, so both are set before every
  // copy.
  SDL_SetTextureColorMod(t, s.color.r, s.color.g, s.color.b);
  SDL_SetTextureAlphaMod(t, static_cast<Uint8>(s.opacity));
  SDL_RenderCopyF(renderer_, t, &src, &dst);
}

Painter::TextTexture Painter::textTexture(const DrawStep& s, int pixels, int wrapWidth) {
  // The key holds all that changes the drawn glyphs: text, pixel size, wrap width and alignment.
  // Colour and opacity are left out because they are applied when drawing, so one texture serves
  // every tint.
  std::string key = s.text;
  key += '\x1f' + std::to_string(pixels) + '/' + std::to_string(wrapWidth) + '/' +
         std::to_string(static_cast<int>(s.hAlign));
  auto it = texts_.find(key);
  if (it != texts_.end()) return it->second;
  if (!fonts_.at(pixels)) return {};
  if (texts_.size() >= kMaxTexts) {
    for (auto& [k, t] : texts_) SDL_DestroyTexture(t.texture);
    texts_.clear();
  }
  const LineAlign align = s.hAlign == engine::TextHAlignment::Center  ? LineAlign::Center
                          : s.hAlign == engine::TextHAlignment::Right ? LineAlign::Right
                                                                      : LineAlign::Left;
  SDL_Surface* surface = fonts_.render(s.text, pixels, wrapWidth, align);
  // Failures are not cached, so the same text is tried again at the next paint.
  if (!surface) return {};
  TextTexture out{SDL_CreateTextureFromSurface(renderer_, surface), surface->w, surface->h};
  SDL_FreeSurface(surface);
  if (!out.texture) return {};
  SDL_SetTextureBlendMode(out.texture, SDL_BLENDMODE_BLEND);
  texts_[key] = out;
  return out;
}

void Painter::drawText(const DrawStep& s) {
  const int pixels = std::max(1, static_cast<int>(std::lround(s.fontSize * scale_)));
  const SDL_FRect box = toPixels(s.box);
  const int wrap = s.wrap && s.squeeze > 0
                       ? std::max(1, static_cast<int>(std::floor(box.w / s.squeeze)))
                       : 0;
  TextTexture t = textTexture(s, pixels, wrap);
  if (!t.texture) return;
  const float w = static_cast<float>(t.width * s.squeeze), h = static_cast<float>(t.height);
  SDL_FRect dst{0, 0, w, h};
  if (s.anchored) {
    const float ax = static_cast<float>(area_.x + s.anchorAt.x * scale_);
    const float ay = static_cast<float>(area_.y + (visibleHeight_ - s.anchorAt.y) * scale_);
    dst.x = ax - static_cast<float>(s.anchor.x) * w;
    dst.y = ay - static_cast<float>(1 - s.anchor.y) * h;
  } else {
    using engine::TextHAlignment;
    using engine::TextVAlignment;
    dst.x = s.hAlign == TextHAlignment::Left     ? box.x
            : s.hAlign == TextHAlignment::Center ? box.x + (box.w - w) / 2
                                                 : box.x + box.w - w;
    dst.y = s.vAlign == TextVAlignment::Top      ? box.y
            : s.vAlign == TextVAlignment::Center ? box.y + (box.h - h) / 2
                                                 : box.y + box.h - h;
  }
  SDL_SetTextureColorMod(t.texture, s.color.r, s.color.g, s.color.b);
  SDL_SetTextureAlphaMod(t.texture, static_cast<Uint8>(s.opacity));
  SDL_RenderCopyF(renderer_, t.texture, nullptr, &dst);
}

void Painter::drawSpinner(const DrawStep& s) {
  // Twelve dots on a ring; the lit one is the step, the ones behind it fade out.
  const SDL_FRect box = toPixels(s.box);
  const float cx = box.x + box.w / 2, cy = box.y + box.h / 2;
  const float radius = box.w * 0.38f, dot = std::max(2.0f, box.w * 0.12f);
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  for (int k = 0; k < 12; ++k) {
    // Tells how many places dot k lies behind the lit one; adding 12 keeps it from going negative
    // for steps 0 to 11. At step 2, dot 2 gives 0 and full opacity, dot 1 gives 1 and 11/12, and
    // dot 3 gives 11 and 1/12.
    const int behind = (s.step - k + 12) % 12;
    // Dot 0 sits at the top and the angle falls with k, so the dots run clockwise: dot 3 has angle
    // 0, on the right.
    const double angle = kPi / 2 - k * (2 * kPi / 12);
    const float x = cx + radius * static_cast<float>(std::cos(angle));
    const float y = cy - radius * static_cast<float>(std::sin(angle));
    const int alpha = s.opacity * (12 - behind) / 12;
    SDL_SetRenderDrawColor(renderer_, s.color.r, s.color.g, s.color.b, static_cast<Uint8>(alpha));
    const SDL_FRect r{x - dot / 2, y - dot / 2, dot, dot};
    SDL_RenderFillRectF(renderer_, &r);
  }
}

void Painter::pushClip(const DrawStep& s) {
  const SDL_FRect f = toPixels(s.box);
  SDL_Rect r{static_cast<int>(std::floor(f.x)), static_cast<int>(std::floor(f.y)),
             static_cast<int>(std::ceil(f.x + f.w)) - static_cast<int>(std::floor(f.x)),
             static_cast<int>(std::ceil(f.y + f.h)) - static_cast<int>(std::floor(f.y))};
  // A clip lies inside the one around it, and the outermost inside the area.
  const SDL_Rect& outer = clips_.empty() ? area_ : clips_.back();
  SDL_Rect both;
  if (!SDL_IntersectRect(&outer, &r, &both)) both = {r.x, r.y, 0, 0};
  r = both;
  // Nothing is drawn while the clip is empty (paint skips it), so SDL never sees an empty one.
  clips_.push_back(r);
  if (r.w > 0 && r.h > 0) SDL_RenderSetClipRect(renderer_, &r);
}

void Painter::popClip() {
  if (!clips_.empty()) clips_.pop_back();
  if (clips_.empty()) {
    SDL_RenderSetClipRect(renderer_, area_.w > 0 && area_.h > 0 ? &area_ : nullptr);
  } else if (clips_.back().w > 0 && clips_.back().h > 0) {
    SDL_RenderSetClipRect(renderer_, &clips_.back());
  }
}

}  // namespace lk::render
