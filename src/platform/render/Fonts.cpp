#include "platform/render/Fonts.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

namespace lk::render {

namespace {
constexpr const char* kDebianFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// The size at which a face is opened to ask which characters it has (the answer does not
// depend on the size).
constexpr int kProbePixels = 16;
// SDL_ttf is started once and stays up while any Fonts lives; fontconfig is started when it is
// first asked and ended with SDL_ttf, so that what it holds is given back.
int gTtfUsers = 0;
bool gFontconfigUp = false;

// What fontconfig answered, kept for the whole process: the fallback files found so far, in
// the order they were found, and per character the file it named (kNoFont: no installed font has
// it). It is never destroyed, so a renderer that draws while the process ends finds it intact.
constexpr int kNoFont = -1;
constexpr int kNotAsked = -2;
struct FallbackFiles {
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> files;
  std::unordered_map<char32_t, int> answers;
  int queries = 0;
};
FallbackFiles& fallbackFiles() {
  static auto* files = new FallbackFiles;
  return *files;
}

// The installed outline font that fontconfig ranks best for a character among those that have
// it, preferring a sans-serif face of regular weight.
std::optional<std::pair<std::string, int>> askFontconfig(char32_t cp) {
  if (!gFontconfigUp && FcInit() != FcTrue) return std::nullopt;
  gFontconfigUp = true;
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, cp);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcCharSetDestroy(wanted);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  std::optional<std::pair<std::string, int>> out;
  for (int i = 0; sorted && i < sorted->nfont && !out; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcCharSet* has = nullptr;
    FcChar8* file = nullptr;
    FcBool scalable = FcFalse, color = FcFalse;
    int index = 0;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
        !FcCharSetHasChar(has, cp))
      continue;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    // Colour (emoji) fonts come as bitmaps that the text renderer does not draw.
    if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    out.emplace(reinterpret_cast<const char*>(file), index);
  }
  if (sorted) FcFontSetDestroy(sorted);
  FcPatternDestroy(pattern);
  return out;
}

// UTF-8 to code points; a byte that starts no valid sequence becomes U+FFFD.
std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    bool good = len > 0 && i + len <= s.size();
    for (int k = 1; good && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c >> 6) != 2) good = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!good) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool in(char32_t cp, char32_t lo, char32_t hi) { return cp >= lo && cp <= hi; }

// The script a letter is shaped as; nullptr for characters shared by all scripts (spaces,
// digits, punctuation, combining marks), which take the script of the letters around them.
const char* scriptOf(char32_t cp) {
  if (in(cp, 'A', 'Z') || in(cp, 'a', 'z')) return "Latn";
  if (cp < 0xC0) return nullptr;
  if (cp == 0xD7 || cp == 0xF7) return nullptr;
  if (in(cp, 0xC0, 0x24F) || in(cp, 0x1E00, 0x1EFF)) return "Latn";
  if (in(cp, 0x370, 0x3FF)) return "Grek";
  if (in(cp, 0x400, 0x52F)) return "Cyrl";
  if (in(cp, 0x590, 0x5FF)) return "Hebr";
  if (in(cp, 0x600, 0x6FF)) return "Arab";
  if (cp == 0x964 || cp == 0x965) return nullptr;  // the dandas end sentences of many scripts
  if (in(cp, 0x900, 0x97F) || in(cp, 0xA8E0, 0xA8FF)) return "Deva";
  if (in(cp, 0x980, 0x9FF)) return "Beng";
  if (in(cp, 0xA00, 0xA7F)) return "Guru";
  if (in(cp, 0xA80, 0xAFF)) return "Gujr";
  if (in(cp, 0xB00, 0xB7F)) return "Orya";
  if (in(cp, 0xB80, 0xBFF)) return "Taml";
  if (in(cp, 0xC00, 0xC7F)) return "Telu";
  if (in(cp, 0xC80, 0xCFF)) return "Knda";
  if (in(cp, 0xD00, 0xD7F)) return "Mlym";
  if (in(cp, 0xD80, 0xDFF)) return "Sinh";
  if (in(cp, 0xE00, 0xE7F)) return "Thai";
  if (in(cp, 0xE80, 0xEFF)) return "Laoo";
  if (in(cp, 0xF00, 0xFFF)) return "Tibt";
  if (in(cp, 0x1000, 0x109F) || in(cp, 0xA9E0, 0xA9FF) || in(cp, 0xAA60, 0xAA7F)) return "Mymr";
  if (in(cp, 0x10A0, 0x10FF)) return "Geor";
  if (in(cp, 0x1100, 0x11FF) || in(cp, 0x3130, 0x318F) || in(cp, 0xAC00, 0xD7AF)) return "Hang";
  if (in(cp, 0x1780, 0x17FF)) return "Khmr";
  if (in(cp, 0x3040, 0x309F)) return "Hira";
  if (in(cp, 0x30A0, 0x30FF)) return "Kana";
  if (in(cp, 0x3400, 0x4DBF) || in(cp, 0x4E00, 0x9FFF) || in(cp, 0xF900, 0xFAFF) ||
      in(cp, 0x20000, 0x2FFFF))
    return "Hani";
  return nullptr;
}

// Marks that belong to the letter before them wherever they are drawn.
bool isGenericMark(char32_t cp) {
  return in(cp, 0x300, 0x36F) || in(cp, 0x1AB0, 0x1AFF) || in(cp, 0x1DC0, 0x1DFF) ||
         in(cp, 0x20D0, 0x20FF) || in(cp, 0xFE00, 0xFE0F) || in(cp, 0xFE20, 0xFE2F) ||
         cp == 0x200C || cp == 0x200D;
}

// Whether a line may not be cut just before `cp` (it joins the letter before it) ...
bool joinsPrevious(char32_t cp) {
  if (isGenericMark(cp)) return true;
  // The Bengali sandhi mark lies outside the layout the Indic blocks share.
  if (cp == 0x9FE) return true;
  if (in(cp, 0x900, 0xDFF)) {  // the Indic blocks share one layout of dependent signs
    const char32_t o = cp & 0x7F;
    return o <= 0x03 || (in(o, 0x3A, 0x4F) && o != 0x3D) || in(o, 0x51, 0x57) || in(o, 0x62, 0x63);
  }
  // Thai and Lao AM is a vowel sign spelled as a letter: it is drawn as a mark over the
  // consonant before it and a vowel sign beside it, so a line cut before it splits a syllable.
  if (cp == 0xE33 || cp == 0xEB3) return true;
  return cp == 0xE31 || in(cp, 0xE34, 0xE3A) || in(cp, 0xE47, 0xE4E) || cp == 0xEB1 ||
         in(cp, 0xEB4, 0xEBC) || in(cp, 0xEC8, 0xECD) || in(cp, 0x102B, 0x103E) ||
         in(cp, 0x1056, 0x1059) || in(cp, 0x105E, 0x1060) || in(cp, 0x1062, 0x1064) ||
         in(cp, 0x1067, 0x106D) || in(cp, 0x1071, 0x1074) || in(cp, 0x1082, 0x108D) ||
         cp == 0x108F || in(cp, 0x109A, 0x109D) || in(cp, 0x17B4, 0x17D3);
}

// ... or just after it (a virama that joins two consonants, a Thai or Lao vowel written before
// its consonant, a joiner).
bool joinsNext(char32_t cp) {
  if (in(cp, 0x900, 0xDFF)) return (cp & 0x7F) == 0x4D;
  return cp == 0x1039 || cp == 0x17D2 || in(cp, 0xE40, 0xE44) || in(cp, 0xEC0, 0xEC4) ||
         cp == 0x200D;
}

bool isSpace(char32_t cp) { return cp == ' ' || cp == '\t' || cp == 0x3000; }

// A surface of white with alpha 0: parts blended onto it keep their white, so that soft edges
// keep their colour when the result is tinted.
SDL_Surface* whiteSurface(int w, int h) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, w), std::max(1, h), 32,
                                                  SDL_PIXELFORMAT_ARGB8888);
  if (s) SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 255, 255, 0));
  return s;
}
// Blends `part` onto `onto` at (x, y).
void put(SDL_Surface* part, SDL_Surface* onto, int x, int y) {
  SDL_SetSurfaceBlendMode(part, SDL_BLENDMODE_BLEND);
  SDL_Rect at{x, y, part->w, part->h};
  SDL_BlitSurface(part, nullptr, onto, &at);
}
}  // namespace

std::optional<std::string> findCjkFont(std::string* why) {
  std::error_code ec;
  if (const char* env = std::getenv("LK_FONT"); env && *env) {
    if (std::filesystem::is_regular_file(env, ec)) return std::string(env);
    if (why) *why = std::string("LK_FONT names ") + env + ", which is not a file";
    return std::nullopt;
  }
  if (std::filesystem::is_regular_file(kDebianFont, ec)) return std::string(kDebianFont);
  if (why)
    *why = std::string("no font covering Chinese: ") + kDebianFont +
           " is missing (install the Debian package fonts-wqy-microhei, or name a font file "
           "in LK_FONT)";
  return std::nullopt;
}

Fonts::Fonts() {
  auto found = findCjkFont(&error_);
  if (!found) return;
  if (gTtfUsers == 0 && TTF_Init() != 0) {
    error_ = std::string("cannot start the font library: ") + TTF_GetError();
    return;
  }
  ++gTtfUsers;
  faces_.push_back({*found, 0, {}});
}

Fonts::~Fonts() {
  for (auto& face : faces_)
    for (auto& [size, font] : face.bySize) TTF_CloseFont(font);
  if (!faces_.empty() && --gTtfUsers == 0) {
    TTF_Quit();
    if (gFontconfigUp) FcFini();
    gFontconfigUp = false;
  }
}

const std::string& Fonts::path() const {
  static const std::string none;
  return faces_.empty() ? none : faces_[0].file;
}

int Fonts::fontconfigQueries() {
  auto& f = fallbackFiles();
  std::lock_guard lock(f.mutex);
  return f.queries;
}

TTF_Font* Fonts::at(int pixels) { return faces_.empty() ? nullptr : fontOf(0, pixels); }

TTF_Font* Fonts::fontOf(int face, int pixels) {
  if (pixels < 1) pixels = 1;
  auto& f = faces_[static_cast<size_t>(face)];
  auto it = f.bySize.find(pixels);
  if (it != f.bySize.end()) return it->second;
  TTF_Font* font = TTF_OpenFontIndex(f.file.c_str(), pixels, f.index);
  if (font) f.bySize[pixels] = font;
  return font;
}

bool Fonts::provides(int face, char32_t cp) {
  TTF_Font* font = fontOf(face, kProbePixels);
  return font && TTF_GlyphIsProvided32(font, cp) != 0;
}

int Fonts::openFace(const std::string& file, int index) {
  for (size_t i = 0; i < faces_.size(); ++i)
    if (faces_[i].file == file && faces_[i].index == index) return static_cast<int>(i);
  faces_.push_back({file, index, {}});
  return static_cast<int>(faces_.size() - 1);
}

int Fonts::faceFor(char32_t cp) {
  if (auto it = faceOf_.find(cp); it != faceOf_.end()) return it->second;
  int face = provides(0, cp) ? 0 : -1;
  // A fallback already open here, then the files found for other texts, then fontconfig.
  for (size_t f = 1; face < 0 && f < faces_.size(); ++f)
    if (provides(static_cast<int>(f), cp)) face = static_cast<int>(f);
  if (face < 0) {
    auto& shared = fallbackFiles();
    std::vector<std::pair<std::string, int>> known;
    int answer = kNotAsked;
    {
      std::lock_guard lock(shared.mutex);
      known = shared.files;
      auto it = shared.answers.find(cp);
      answer = it == shared.answers.end() ? kNotAsked : it->second;
    }
    if (answer == kNotAsked) {
      for (size_t k = 0; face < 0 && k < known.size(); ++k) {
        const int f = openFace(known[k].first, known[k].second);
        if (provides(f, cp)) face = f;
      }
    }
    if (face < 0 && answer == kNotAsked) {
      auto asked = askFontconfig(cp);
      std::lock_guard lock(shared.mutex);
      ++shared.queries;
      answer = kNoFont;
      if (asked) {
        auto at = std::find(shared.files.begin(), shared.files.end(), *asked);
        if (at == shared.files.end()) at = shared.files.insert(shared.files.end(), *asked);
        answer = static_cast<int>(at - shared.files.begin());
      }
      shared.answers[cp] = answer;
      if (asked) known = shared.files;
    }
    if (face < 0 && answer >= 0) {
      const int f = openFace(known[static_cast<size_t>(answer)].first,
                             known[static_cast<size_t>(answer)].second);
      if (provides(f, cp)) face = f;
    }
  }
  if (face < 0) face = 0;  // no font has it: the first font draws its missing-glyph box
  faceOf_[cp] = face;
  return face;
}

std::vector<std::vector<Fonts::Cell>> Fonts::cells(std::string_view utf8) {
  std::vector<std::vector<Cell>> lines(1);
  for (char32_t cp : decode(utf8)) {
    if (cp == '\n') {
      lines.emplace_back();
      continue;
    }
    if (cp == '\r') continue;
    auto& line = lines.back();
    const char* script = scriptOf(cp);
    int face = -1;
    // A shared character (a space, a mark, punctuation) stays in the font of the letters
    // before it when that font has it, so that a run is not cut at every space or accent.
    if (!script && !line.empty() && provides(line.back().face, cp)) face = line.back().face;
    if (face < 0) face = faceFor(cp);
    line.push_back({cp, face, script});
  }
  // Shared characters take the script of the letters before them, or else after them.
  for (auto& line : lines) {
    const char* last = nullptr;
    for (auto& c : line) {
      if (c.script)
        last = c.script;
      else
        c.script = last;
    }
    const char* next = nullptr;
    for (auto it = line.rbegin(); it != line.rend(); ++it) {
      if (it->script)
        next = it->script;
      else
        it->script = next;
    }
  }
  return lines;
}

std::vector<TextRun> Fonts::runsOf(const std::vector<Cell>& line, size_t begin, size_t end,
                                   int pixels) {
  std::vector<TextRun> out;
  for (size_t i = begin; i < end;) {
    size_t j = i + 1;
    const auto sameScript = [&](const Cell& a, const Cell& b) {
      return (a.script ? std::string_view(a.script) : "") ==
             (b.script ? std::string_view(b.script) : "");
    };
    while (j < end && line[j].face == line[i].face && sameScript(line[j], line[i])) ++j;
    TextRun run;
    for (size_t k = i; k < j; ++k) append(run.text, line[k].cp);
    run.font = fontOf(line[i].face, pixels);
    run.script = line[i].script ? line[i].script : "";
    run.fontFile = faces_[static_cast<size_t>(line[i].face)].file;
    if (!run.font) return {};
    out.push_back(std::move(run));
    i = j;
  }
  return out;
}

std::vector<TextRun> Fonts::runs(std::string_view utf8, int pixels) {
  if (faces_.empty()) return {};
  std::vector<TextRun> out;
  for (const auto& line : cells(utf8)) {
    auto part = runsOf(line, 0, line.size(), pixels);
    if (part.empty() && !line.empty()) return {};
    for (auto& r : part) out.push_back(std::move(r));
  }
  return out;
}

namespace {
// Sets the script a run is shaped as; "Zzzz" (unknown) lets the shaper treat it generically.
void shapeAs(const TextRun& run) {
  TTF_SetFontScriptName(run.font, run.script.empty() ? "Zzzz" : run.script.c_str());
  TTF_SetFontDirection(run.font, TTF_DIRECTION_LTR);
}
}  // namespace

int Fonts::widthOf(const std::vector<Cell>& line, size_t begin, size_t end, int pixels) {
  int total = 0;
  for (const auto& run : runsOf(line, begin, end, pixels)) {
    shapeAs(run);
    int w = 0, h = 0;
    if (TTF_SizeUTF8(run.font, run.text.c_str(), &w, &h) == 0) total += w;
  }
  return total;
}

SDL_Surface* Fonts::renderLine(const std::vector<Cell>& line, size_t begin, size_t end,
                               int pixels) {
  const SDL_Color white{255, 255, 255, 255};
  std::vector<std::pair<SDL_Surface*, int>> parts;  // with the ascent of its font
  int width = 0, ascent = 0, descent = 0;
  for (const auto& run : runsOf(line, begin, end, pixels)) {
    shapeAs(run);
    SDL_Surface* s = TTF_RenderUTF8_Blended(run.font, run.text.c_str(), white);
    if (!s) continue;
    const int a = TTF_FontAscent(run.font);
    parts.emplace_back(s, a);
    width += s->w;
    ascent = std::max(ascent, a);
    descent = std::max(descent, s->h - a);
  }
  // The line of the first font stays in the middle of the surface, however far the other
  // fonts reach above or below it, so that a text placed by its middle keeps its baseline
  // where a text in the first font alone has it.
  if (TTF_Font* first = fontOf(0, pixels)) {
    const int a = TTF_FontAscent(first), d = TTF_FontHeight(first) - a;
    const int beyond = std::max({ascent - a, descent - d, 0});
    ascent = a + beyond;
    descent = d + beyond;
  }
  SDL_Surface* out = whiteSurface(width, ascent + descent);
  int x = 0;
  for (auto& [s, a] : parts) {
    if (out) put(s, out, x, ascent - a);
    x += s->w;
    SDL_FreeSurface(s);
  }
  return out;
}

bool Fonts::firstFontOnly(const std::vector<std::vector<Cell>>& lines) {
  return std::all_of(lines.begin(), lines.end(), [](const auto& line) {
    return std::all_of(line.begin(), line.end(), [](const Cell& c) { return c.face == 0; });
  });
}

std::vector<Fonts::Piece> Fonts::wrap(const std::vector<std::vector<Cell>>& lines, int pixels,
                                      int wrapWidth) {
  // Cut each line to the width: at the last space that lets the line fit, or, for a word
  // longer than the width, between letters (never inside a letter's cluster).
  std::vector<Piece> pieces;
  for (size_t l = 0; l < lines.size(); ++l) {
    const auto& line = lines[l];
    const size_t n = line.size();
    size_t start = 0;
    if (wrapWidth <= 0 || n == 0) {
      pieces.push_back({l, 0, n});
      continue;
    }
    auto trimmed = [&](size_t e) {
      while (e > start && isSpace(line[e - 1].cp)) --e;
      return e;
    };
    while (start < n) {
      if (widthOf(line, start, trimmed(n), pixels) <= wrapWidth) {
        pieces.push_back({l, start, trimmed(n)});
        break;
      }
      size_t cut = 0, end = 0;
      for (size_t i = start + 1; i < n; ++i) {
        if (!isSpace(line[i - 1].cp) || isSpace(line[i].cp)) continue;
        const size_t e = trimmed(i);
        if (e > start && widthOf(line, start, e, pixels) > wrapWidth) break;
        if (e > start) cut = i, end = e;
      }
      if (cut == 0) {
        auto breakable = [&](size_t i) {
          return !joinsPrevious(line[i].cp) && !joinsNext(line[i - 1].cp);
        };
        size_t first = 0;
        for (size_t i = start + 1; i < n; ++i) {
          if (!breakable(i)) continue;
          if (first == 0) first = i;
          if (widthOf(line, start, i, pixels) > wrapWidth) break;
          cut = i;
        }
        if (cut == 0) cut = first ? first : n;
        end = trimmed(cut);
      }
      pieces.push_back({l, start, end});
      start = cut;
      while (start < n && isSpace(line[start].cp)) ++start;
    }
  }
  return pieces;
}

std::vector<std::string> Fonts::wrappedLines(std::string_view utf8, int pixels, int wrapWidth) {
  std::vector<std::string> out;
  if (faces_.empty()) return out;
  const auto lines = cells(utf8);
  if (firstFontOnly(lines)) return out;
  for (const auto& piece : wrap(lines, pixels, wrapWidth)) {
    std::string text;
    for (size_t k = piece.begin; k < piece.end; ++k) append(text, lines[piece.line][k].cp);
    out.push_back(std::move(text));
  }
  return out;
}

SDL_Surface* Fonts::render(std::string_view utf8, int pixels, int wrapWidth, LineAlign align) {
  if (faces_.empty() || utf8.empty()) return nullptr;
  auto lines = cells(utf8);
  const SDL_Color white{255, 255, 255, 255};
  if (firstFontOnly(lines)) {
    // The first font has every character: SDL_ttf lays the text out by itself, as it is.
    TTF_Font* font = fontOf(0, pixels);
    if (!font) return nullptr;
    TTF_SetFontScriptName(font, "Zzzz");
    if (wrapWidth <= 0) return TTF_RenderUTF8_Blended(font, std::string(utf8).c_str(), white);
    TTF_SetFontWrappedAlign(font, align == LineAlign::Center  ? TTF_WRAPPED_ALIGN_CENTER
                                  : align == LineAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                              : TTF_WRAPPED_ALIGN_LEFT);
    return TTF_RenderUTF8_Blended_Wrapped(font, std::string(utf8).c_str(), white,
                                          static_cast<Uint32>(wrapWidth));
  }

  const auto pieces = wrap(lines, pixels, wrapWidth);
  std::vector<SDL_Surface*> drawn;
  int width = 0, height = 0;
  for (const auto& piece : pieces) {
    SDL_Surface* s = renderLine(lines[piece.line], piece.begin, piece.end, pixels);
    if (!s) continue;
    drawn.push_back(s);
    width = std::max(width, piece.end > piece.begin ? s->w : 0);
    height += s->h;
  }
  SDL_Surface* out = width > 0 ? whiteSurface(width, height) : nullptr;
  int y = 0;
  for (SDL_Surface* s : drawn) {
    const int x = align == LineAlign::Center  ? (width - s->w) / 2
                  : align == LineAlign::Right ? width - s->w
                                              : 0;
    if (out) put(s, out, x, y);
    y += s->h;
    SDL_FreeSurface(s);
  }
  return out;
}

}  // namespace lk::render
