#pragma once
// A decoded image: its size in pixels and its pixels, as SDL2_image reads them from a file.
//
// Decoding happens when a texture is loaded (TextureCache), headless as well as in a window,
// so widgets that have no size of their own take their image's real size, and every renderer
// draws from the same pixels. A file decoded once is kept for the process while it does not
// change on disk (same size and modification time), so loading a screen again costs no decode.
#include <memory>
#include <optional>
#include <string>

struct SDL_Surface;

namespace lk::engine {

class Image {
 public:
  // Takes ownership of the surface.
  explicit Image(SDL_Surface* surface);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  int width() const;
  int height() const;
  // The pixels, for renderers (32-bit RGBA).
  SDL_Surface* surface() const { return surface_; }

 private:
  SDL_Surface* surface_;
};

// Decodes the file at `fullPath`; on failure `error` says why and nothing is returned.
std::shared_ptr<const Image> decodeImage(const std::string& fullPath, std::string* error);

}  // namespace lk::engine
