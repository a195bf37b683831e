/*
 * Loads image files into RGBA surfaces and finds their pixel sizes, with a cache of decoded files
 * between the callers and the disk. A size request tries the PNG header and falls back on
 * decodeImage, which stamps the file, asks the cache, and loads and converts on a miss. The cache
 * is one static object without a lock, so calls must not overlap on different threads.
 */
#include "platform/engine/Image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>

namespace lk::engine {

Image::Image(SDL_Surface* surface) : surface_(surface) {}
Image::~Image() { SDL_FreeSurface(surface_); }
int Image::width() const { return surface_->w; }
int Image::height() const { return surface_->h; }

namespace {

// What identifies one version of a file on disk.
struct FileStamp {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type mtime;
  bool operator==(const FileStamp&) const = default;
};

// Decoded files, newest use last; a small bound keeps tests that write many temporary images
// from piling them up.
class DecodedFiles {
 public:
  // A hit moves the entry to the end of the list, which marks it as newest. An entry whose stamp
  // differs is dropped, since the file has changed since it was decoded.
  std::shared_ptr<const Image> find(const std::string& path, const FileStamp& stamp) {
    auto it = byPath_.find(path);
    if (it == byPath_.end()) return nullptr;
    if (!(it->second->stamp == stamp)) {
      order_.erase(it->second);
      byPath_.erase(it);
      return nullptr;
    }
    // Splicing relinks the list node without copying it, so the iterator stored in byPath_ stays
    // valid.
    order_.splice(order_.end(), order_, it->second);
    return it->second->image;
  }
  void add(const std::string& path, const FileStamp& stamp, std::shared_ptr<const Image> image) {
    if (auto it = byPath_.find(path); it != byPath_.end()) {
      order_.erase(it->second);
      byPath_.erase(it);
    }
    order_.push_back(Entry{path, stamp, std::move(image)});
    byPath_[path] = std::prev(order_.end());
    // The map entry must go first, as its key is read from the list's front entry. A 65th file
    // pushes out the least recently used one; an image still held elsewhere lives on through its
    // shared_ptr.
    while (order_.size() > kMaxEntries) {
      byPath_.erase(order_.front().path);
      order_.pop_front();
    }
  }

 private:
  static constexpr size_t kMaxEntries = 64;
  struct Entry {
    std::string path;
    FileStamp stamp;
    std::shared_ptr<const Image> image;
  };
  std::list<Entry> order_;
  std::map<std::string, std::list<Entry>::iterator> byPath_;
};

DecodedFiles& decoded() {
  static DecodedFiles files;
  return files;
}

}  // namespace

std::optional<std::pair<int, int>> readImageSize(const std::string& fullPath,
                                               std::string* error) {
  // A PNG starts with its 8-byte signature, then the IHDR chunk: length, "IHDR", width and
  // height as 4-byte big-endian numbers.
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char head[24] = {};
  if (FILE* f = std::fopen(fullPath.c_str(), "rb")) {
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n == sizeof head && std::memcmp(head, kSignature, 8) == 0 &&
        std::memcmp(head + 12, "IHDR", 4) == 0) {
      // Bytes 00 00 05 00 give 1280. A value with the top bit set turns negative, fails the check
      // below and so leads to a full decode.
      auto be = [&](int at) {
        return static_cast<int>((uint32_t{head[at]} << 24) | (uint32_t{head[at + 1]} << 16) |
                                (uint32_t{head[at + 2]} << 8) | uint32_t{head[at + 3]});
      };
      const int w = be(16), h = be(20);
      if (w > 0 && h > 0) return std::pair{w, h};
    }
  }
  auto image = decodeImage(fullPath, error);
  if (!image) return std::nullopt;
  return std::pair{image->width(), image->height()};
}

std::shared_ptr<const Image> decodeImage(const std::string& fullPath, std::string* error) {
  std::error_code ec;
  // The stamp is taken before the load: if the file changes in between, the stored stamp differs
  // from the new one and the next call decodes again.
  FileStamp stamp{std::filesystem::file_size(fullPath, ec), {}};
  if (!ec) stamp.mtime = std::filesystem::last_write_time(fullPath, ec);
  if (ec) {
    if (error) *error = ec.message();
    return nullptr;
  }
  if (auto hit = decoded().find(fullPath, stamp)) return hit;
  SDL_Surface* raw = IMG_Load(fullPath.c_str());
  if (!raw) {
    if (error) *error = IMG_GetError();
    return nullptr;
  }
  // One pixel format for every image, so renderers and tests read pixels the same way.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
  // Freed before the check, so the loaded surface is released on both outcomes of the conversion.
  SDL_FreeSurface(raw);
  if (!rgba) {
    if (error) *error = SDL_GetError();
    return nullptr;
  }
  auto image = std::make_shared<const Image>(rgba);
  decoded().add(fullPath, stamp, image);
  return image;
}

}  // namespace lk::engine
