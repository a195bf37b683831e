#pragma once
// Pictures of the running scene without any display: SDL's software renderer draws into a
// surface in memory, which can be read pixel by pixel or written as a PNG.
//
// `ScreenshotWriter`, installed as (part of) the host loop's render phase, writes a numbered
// PNG ("0001.png", "0002.png", ...) of every frame in which what the scene shows changed
// (its draw list differs from the last picture's).
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/Types.h"
#include "platform/render/DrawList.h"
#include "platform/render/Painter.h"

namespace lk::render {

class OffscreenRenderer {
 public:
  // A picture of `pixelWidth` x `pixelHeight`; check `ok()`.
  OffscreenRenderer(int pixelWidth, int pixelHeight);
  ~OffscreenRenderer();
  OffscreenRenderer(const OffscreenRenderer&) = delete;
  OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

  bool ok() const { return renderer_ != nullptr; }
  // Why the renderer could not be made, or why it has no font.
  const std::string& error() const { return error_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Draws the list, the design area `visible` filling the picture.
  void paint(const DrawList& list, engine::Size visible);
  // Draws the running scene at the Director's visible size.
  void paintRunningScene();
  // The colour of one pixel (x from the left, y from the top).
  struct Rgba {
    uint8_t r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
  };
  Rgba pixel(int x, int y) const;
  // Writes the picture as a PNG; false (and `error()`) on failure.
  bool savePng(const std::string& path);

 private:
  int width_, height_;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<Painter> painter_;
  std::string error_;
};

class ScreenshotWriter {
 public:
  // Pictures go into `dir`, which is created when missing.
  explicit ScreenshotWriter(std::string dir);
  // One render phase: a new PNG when the scene shows something else than in the last one.
  void frame();
  int written() const { return written_; }
  const std::string& dir() const { return dir_; }
  const std::string& error() const { return error_; }

 private:
  std::string dir_;
  std::unique_ptr<OffscreenRenderer> target_;
  std::optional<DrawList> last_;
  engine::Size lastVisible_;
  int written_ = 0;
  std::string error_;
};

}  // namespace lk::render
