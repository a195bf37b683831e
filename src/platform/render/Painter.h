#pragma once
// Paints a draw list (DrawList.h) with an SDL renderer: the offscreen renderer for pictures and
// the window's renderer use the same painter.
//
// The design area of the visible size is mapped onto the whole target, or onto one rectangle
// of it (the window shows the picture in the largest rectangle of its shape), y turned
// downwards; nothing is drawn outside that rectangle.
// Images come from the Director's texture cache (decoded once, uploaded once per renderer);
// texts are drawn in the fonts of Fonts.h at their size on the screen, in white, tinted
// by their colour. The painter keeps the textures it made until it is destroyed.
#include <SDL.h>

#include <map>
#include <memory>
#include <string>

#include "platform/engine/Image.h"
#include "platform/engine/Types.h"
#include "platform/render/DrawList.h"
#include "platform/render/Fonts.h"

namespace lk::render {

class Painter {
 public:
  // `renderer` is not owned and must outlive the painter.
  explicit Painter(SDL_Renderer* renderer);
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // A painter without a font draws no text; `fontError` says why.
  bool hasFont() const { return fonts_.ok(); }
  const std::string& fontError() const { return fonts_.error(); }

  // Clears the target to black and draws the list; `visible` (design units) fills
  // `pixelWidth` x `pixelHeight`.
  void paint(const DrawList& list, engine::Size visible, int pixelWidth, int pixelHeight);
  // Clears the whole target to black and draws the list into `area` (target pixels), which
  // `visible` fills; `area` has the shape of `visible`.
  void paint(const DrawList& list, engine::Size visible, SDL_Rect area);
  // Forgets the textures made so far without destroying them, for a renderer that must not
  // be used any more (its display was lost): they go with the renderer, or with the process.
  void abandonTextures();

 private:
  struct TextTexture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
  };
  SDL_FRect toPixels(const engine::Rect& r) const;
  SDL_Texture* imageTexture(const std::string& fullPath);
  TextTexture textTexture(const DrawStep& s, int pixels, int wrapWidth);
  void drawImage(const DrawStep& s);
  void drawText(const DrawStep& s);
  void drawSpinner(const DrawStep& s);
  void pushClip(const DrawStep& s);
  void popClip();

  SDL_Renderer* renderer_;
  Fonts fonts_;
  double scale_ = 1;
  double visibleHeight_ = 0;
  // The rectangle of the target that shows the visible size.
  SDL_Rect area_{0, 0, 0, 0};
  std::map<const engine::Image*, std::pair<std::shared_ptr<const engine::Image>, SDL_Texture*>>
      images_;
  std::map<std::string, TextTexture> texts_;
  std::vector<SDL_Rect> clips_;
};

}  // namespace lk::render
