#pragma once
// The fonts texts are drawn in. The first font covers Chinese, because the untranslated texts
// of the screens are Chinese; the languages the launcher ships also need scripts that it lacks
// (Thai, Myanmar, Devanagari, Bengali), so a text is cut into runs and each run is drawn in
// a font that has its characters.
//
// The first font file is, in this order: the file named by the environment variable LK_FONT,
// the WenQuanYi Micro Hei of the Debian package fonts-wqy-microhei
// (/usr/share/fonts/truetype/wqy/wqy-microhei.ttc). A character that the first font lacks is
// drawn in a fallback font: one already in use that has it, else the best installed font that
// has it as fontconfig ranks them (Debian's fonts-noto-core covers the shipped scripts). The
// answers of fontconfig are kept for the whole process, so it is asked about a script once,
// not at every text or frame; a character that no installed font has stays with the first
// font, which draws its missing-glyph box.
//
// Each run is shaped (HarfBuzz, through SDL_ttf) as the script of its letters, so that
// conjuncts, reordered vowels and stacked marks come out as they are written. Lines go left to
// right; right-to-left scripts are not reordered (no shipped language needs it).
//
// Fonts are opened once per file and pixel size. A Fonts is used by one thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

typedef struct _TTF_Font TTF_Font;
struct SDL_Surface;

namespace lk::render {

// The first font file to use, or nothing; `why` then says where it was looked for.
std::optional<std::string> findCjkFont(std::string* why);

// A piece of one line of a text drawn in one font: its characters (UTF-8), the font at the
// run's pixel size, and the script it is shaped as (a four-letter ISO 15924 tag such as
// "Thai", or "" when its letters belong to no particular script).
struct TextRun {
  std::string text;
  TTF_Font* font = nullptr;
  std::string script;
  std::string fontFile;
};

enum class LineAlign { Left, Center, Right };

class Fonts {
 public:
  // Fails (ok() false, error() says why) when no first font file is found or the font library
  // cannot start.
  Fonts();
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  bool ok() const { return !faces_.empty(); }
  const std::string& error() const { return error_; }
  // The first font's file.
  const std::string& path() const;
  // The first font at a size in pixels (at least 1); nullptr when it cannot be opened.
  TTF_Font* at(int pixels);

  // The runs a text is drawn in at a size, in order, before it is cut into lines: line breaks
  // are left out, everything else is in exactly one run. Empty when the fonts cannot be opened.
  std::vector<TextRun> runs(std::string_view utf8, int pixels);

  // Draws a text in white on a transparent surface (the caller frees it): one line per line
  // break, and, when `wrapWidth` is above 0, lines cut at spaces (or, for a word longer than
  // the width, between letters) so that each fits `wrapWidth` pixels, aligned by `align`.
  // nullptr when there is nothing to draw.
  SDL_Surface* render(std::string_view utf8, int pixels, int wrapWidth, LineAlign align);
  // The lines `render` draws a text with fallback runs in at a wrap width, as their characters
  // (UTF-8), for tests that check where lines are cut. Empty for a text the first font draws
  // alone, which SDL_ttf cuts by its own rules.
  std::vector<std::string> wrappedLines(std::string_view utf8, int pixels, int wrapWidth);

  // How often this process has asked fontconfig for a font (each question is asked once).
  static int fontconfigQueries();

 private:
  struct Face {
    std::string file;
    int index = 0;
    std::map<int, TTF_Font*> bySize;
  };
  struct Cell {  // one character of a text with the face that draws it and its script
    char32_t cp;
    int face;
    const char* script;
  };
  struct Piece {  // one drawn line: cells [begin, end) of a line of the text
    size_t line, begin, end;
  };
  TTF_Font* fontOf(int face, int pixels);
  bool provides(int face, char32_t cp);
  int faceFor(char32_t cp);
  int openFace(const std::string& file, int index);
  std::vector<std::vector<Cell>> cells(std::string_view utf8);
  std::vector<TextRun> runsOf(const std::vector<Cell>& line, size_t begin, size_t end, int pixels);
  int widthOf(const std::vector<Cell>& line, size_t begin, size_t end, int pixels);
  SDL_Surface* renderLine(const std::vector<Cell>& line, size_t begin, size_t end, int pixels);
  static bool firstFontOnly(const std::vector<std::vector<Cell>>& lines);
  std::vector<Piece> wrap(const std::vector<std::vector<Cell>>& lines, int pixels, int wrapWidth);

  std::vector<Face> faces_;  // faces_[0] is the first font
  std::unordered_map<char32_t, int> faceOf_;
  std::string error_;
};

}  // namespace lk::render
