#pragma once
// The font every text is drawn in: one that covers Chinese, because the untranslated texts of
// the screens are Chinese.
//
// The font file is, in this order: the file named by the environment variable LK_FONT, the
// WenQuanYi Micro Hei of the Debian package fonts-wqy-microhei
// (/usr/share/fonts/truetype/wqy/wqy-microhei.ttc). Fonts are opened once per pixel size.
#include <map>
#include <optional>
#include <string>

typedef struct _TTF_Font TTF_Font;

namespace lk::render {

// The font file to use, or nothing; `why` then says where it was looked for.
std::optional<std::string> findCjkFont(std::string* why);

class Fonts {
 public:
  // Fails (ok() false, error() says why) when no font file is found or it cannot be opened.
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  // The font at a size in pixels (at least 1); nullptr when it cannot be opened.
  TTF_Font* at(int pixels);

 private:
  std::string path_;
  std::string error_;
  std::map<int, TTF_Font*> bySize_;
};

}  // namespace lk::render
