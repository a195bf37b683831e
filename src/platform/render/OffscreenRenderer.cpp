/*
 * Paints draw lists into a surface in memory and writes them out as numbered PNG files.
 * OffscreenRenderer ties a surface, a software renderer and a Painter together. ScreenshotWriter
 * builds the scene's draw list each frame, compares it with the last one saved, and paints and
 * saves only when something differs. A failure to make the target or save a picture stays in the
 * writer's error and stops later frames.
 */
#include "platform/render/OffscreenRenderer.h"

#include <SDL_image.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/engine/Director.h"
#include "platform/engine/EngineHooks.h"

namespace lk::render {

OffscreenRenderer::OffscreenRenderer(int pixelWidth, int pixelHeight)
    : width_(pixelWidth), height_(pixelHeight) {
  // RGBA32 means the bytes lie in memory as R, G, B, A on either byte order, which pixel() relies
  // on.
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface_) {
    error_ = std::string("cannot make a picture: ") + SDL_GetError();
    return;
  }
  renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (!renderer_) {
    error_ = std::string("cannot make a software renderer: ") + SDL_GetError();
    return;
  }
  painter_ = std::make_unique<Painter>(renderer_);
  // A missing font only sets the error: ok() stays true, and everything but text can still be
  // painted.
  if (!painter_->hasFont()) error_ = painter_->fontError();
}

OffscreenRenderer::~OffscreenRenderer() {
  // The painter's textures belong to the renderer, and the renderer draws into the surface, so
  // they go in this order.
  painter_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
}

void OffscreenRenderer::paint(const DrawList& list, engine::Size visible) {
  if (painter_) painter_->paint(list, visible, width_, height_);
}

void OffscreenRenderer::paintRunningScene() {
  auto* d = engine::Director::current();
  paint(buildRunningSceneDrawList(), d ? d->getVisibleSize() : engine::Size{1280, 720});
}

OffscreenRenderer::Rgba OffscreenRenderer::pixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  // Rows are stepped by pitch, not by width times 4, because SDL may pad them.
  const auto* row = static_cast<const uint8_t*>(surface_->pixels) + y * surface_->pitch;
  const uint8_t* p = row + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

bool OffscreenRenderer::savePng(const std::string& path) {
  if (!surface_) return false;
  if (IMG_SavePNG(surface_, path.c_str()) != 0) {
    error_ = std::string("cannot write ") + path + ": " + IMG_GetError();
    return false;
  }
  return true;
}

ScreenshotWriter::ScreenshotWriter(std::string dir) : dir_(std::move(dir)) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) error_ = "cannot create " + dir_ + ": " + ec.message();
}

void ScreenshotWriter::frame() {
  auto* d = engine::Director::current();
  if (!d || !error_.empty()) return;
  DrawList list = buildRunningSceneDrawList();
  const engine::Size visible = d->getVisibleSize();
  if (last_ && *last_ == list && visible == lastVisible_) return;
  const int w = static_cast<int>(std::lround(visible.width));
  const int h = static_cast<int>(std::lround(visible.height));
  // The target is reused between pictures and made anew only when the rounded visible size
  // changes.
  if (!target_ || target_->width() != w || target_->height() != h) {
    target_ = std::make_unique<OffscreenRenderer>(w, h);
    if (!target_->ok()) {
      error_ = target_->error();
      engine::log("screenshots: " + error_);
      return;
    }
    if (!target_->error().empty()) engine::log("screenshots: " + target_->error());
  }
  target_->paint(list, visible);
  char name[32];
  // The counter goes up only after a successful save, so the numbers have no gaps: with written_
  // at 0 the name is "0001.png".
  std::snprintf(name, sizeof name, "%04d.png", written_ + 1);
  const std::string path = (std::filesystem::path(dir_) / name).string();
  if (!target_->savePng(path)) {
    error_ = target_->error();
    engine::log("screenshots: " + error_);
    return;
  }
  ++written_;
  last_ = std::move(list);
  lastVisible_ = visible;
}

}  // namespace lk::render
