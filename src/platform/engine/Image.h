#pragma once
// A decoded image: its size in pixels and its pixels, as SDL2_image reads them from a file.
//
// A texture's size is known as soon as it is loaded (TextureCache), headless as well as in a
// window, so widgets that have no size of their own take their image's real size: a PNG's is
// read from its header, any other file is decoded at once. The pixels are decoded the first
// time a renderer asks for them. A file decoded once is kept for the process while it does
// not change on disk (same size and modification time), so drawing a screen again costs no
// decode.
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

// The size in pixels of the image in the file at `fullPath`: from the header of a PNG, else by
// decoding it. Nothing, and `error`, when the file is no image SDL2_image can read.
std::optional<std::pair<int, int>> readImageSize(const std::string& fullPath, std::string* error);
// Decodes the file at `fullPath`; on failure `error` says why and nothing is returned.
std::shared_ptr<const Image> decodeImage(const std::string& fullPath, std::string* error);

}  // namespace lk::engine
