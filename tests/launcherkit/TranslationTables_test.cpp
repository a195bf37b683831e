// The translation tables the app ships: every text the launcher shows through the translator
// has an English entry, every shipped table is well formed, and every text of them can be
// drawn in letters (the installed fonts have its characters).
//
// The launcher's texts are collected from its sources (each TR, TR_ and TRFormat call with a
// text literal) and from its layouts (the title of every button and the text of every label
// whose node name holds "_lang"). English needs them in the package table, which replaces the
// shell table once the package has loaded; the texts of the start-up shell's own sources and
// layouts also need the shell table, which is the dictionary before that.
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcherkit/const_def.h"
#include "platform/render/Fonts.h"
#include "runtime/Json.h"

namespace lk {
namespace {

namespace fs = std::filesystem;

const fs::path kSrc = fs::path(LK_SOURCE_DIR) / "src";
const fs::path kAssets = fs::path(LK_ASSETS_DIR) / "src";
const fs::path kShellEn = kAssets / "bootstrap/res/i18n/bootstrap_en.json";
const fs::path kPackageEn = kAssets / "launcherkit/res/i18n/en.json";

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The text literals passed to the translator in one source file: a call of TR, TR_ or
// TRFormat (not part of a longer name) whose first argument is a string literal.
std::vector<std::string> textsInSource(const std::string& code) {
  auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::vector<std::string> out;
  for (size_t at = code.find("TR"); at != std::string::npos; at = code.find("TR", at + 2)) {
    if (at > 0 && isNameChar(code[at - 1])) continue;
    size_t i = at + 2;
    if (code.compare(i, 6, "Format") == 0)
      i += 6;
    else if (i < code.size() && code[i] == '_')
      ++i;
    if (i >= code.size() || code[i] != '(') continue;
    ++i;
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
    if (i >= code.size() || code[i] != '"') continue;
    std::string text;
    for (++i; i < code.size() && code[i] != '"'; ++i) {
      if (code[i] == '\\' && i + 1 < code.size()) {
        char n = code[++i];
        text += n == 'n' ? '\n' : n == 't' ? '\t' : n;
      } else {
        text += code[i];
      }
    }
    if (i < code.size()) out.push_back(text);
  }
  return out;
}

// The texts a layout document marks for translation.
void textsInLayout(const Json& node, std::vector<std::string>& out) {
  if (!node.is_object()) return;
  std::string name = node.value("name", "");
  std::string kind = node.value("kind", "");
  if (name.find("_lang") != std::string::npos) {
    const char* key = kind == "Button" ? "title" : kind == "Text" ? "text" : nullptr;
    if (key && node.contains(key) && node[key].is_string() && !node[key].get<std::string>().empty())
      out.push_back(node[key]);
  }
  if (auto c = node.find("children"); c != node.end() && c->is_array())
    for (const auto& child : *c) textsInLayout(child, out);
}

struct Collected {
  std::map<std::string, std::string> shell;    // text -> where it was found
  std::map<std::string, std::string> package;  // every text
};

Collected collectLauncherTexts() {
  Collected c;
  for (const auto& e : fs::recursive_directory_iterator(kSrc)) {
    auto ext = e.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    bool shell = fs::relative(e.path(), kSrc).string().rfind("bootstrap/", 0) == 0;
    for (auto& t : textsInSource(readAll(e.path()))) {
      c.package.emplace(t, e.path().string());
      if (shell) c.shell.emplace(t, e.path().string());
    }
  }
  for (const auto& e : fs::recursive_directory_iterator(kAssets)) {
    if (e.path().extension() != ".csb") continue;
    auto doc = decodeJson(readAll(e.path()));
    if (!doc || !doc->is_object()) continue;  // the layout tests report bad layouts
    std::vector<std::string> texts;
    textsInLayout(doc->value("root", Json()), texts);
    bool shell = fs::relative(e.path(), kAssets).string().rfind("bootstrap/", 0) == 0;
    for (auto& t : texts) {
      c.package.emplace(t, e.path().string());
      if (shell) c.shell.emplace(t, e.path().string());
    }
  }
  return c;
}

std::map<std::string, std::string> loadTable(const fs::path& p) {
  std::map<std::string, std::string> out;
  auto doc = decodeJson(readAll(p));
  if (!doc || !doc->is_array()) {
    ADD_FAILURE() << p << " is not a JSON array";
    return out;
  }
  for (const auto& item : *doc) {
    if (!item.is_object() || !item.contains("text") || !item["text"].is_string() ||
        !item.contains("translate") || !item["translate"].is_string()) {
      ADD_FAILURE() << p << ": an entry without a text or a translation: " << item.dump();
      continue;
    }
    EXPECT_FALSE(out.count(item["text"])) << p << ": twice: " << item["text"];
    out[item["text"]] = item["translate"];
  }
  return out;
}

size_t placeholders(const std::string& s) {
  size_t n = 0;
  for (size_t at = s.find("%d"); at != std::string::npos; at = s.find("%d", at + 2)) ++n;
  return n;
}

// The characters of a UTF-8 text.
std::vector<char32_t> codePoints(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Every text a shipped table holds (its Chinese source and its translation) and every name the
// language lists show is drawn with glyphs that exist: each character lies in a run whose font
// has it, so no reader sees a missing-glyph box.
TEST(TranslationTables, EveryShippedTextIsDrawnInFontsThatHaveItsLetters) {
  std::map<std::string, std::string> texts;  // text -> where it comes from
  for (const char* dir : {"bootstrap/res/i18n", "launcherkit/res/i18n"})
    for (const auto& e : fs::directory_iterator(kAssets / dir))
      for (const auto& [text, tr] : loadTable(e.path())) {
        texts.emplace(text, e.path().string());
        texts.emplace(tr, e.path().string());
      }
  const auto defs = MakeConstDef();
  for (const auto& [code, name] : defs->LangList) texts.emplace(name, "the language list, " + code);
  texts.emplace(defs->DisplayNameOf("none"), "the language list's fallback");
  ASSERT_GT(texts.size(), 100u);

  render::Fonts fonts;
  ASSERT_TRUE(fonts.ok()) << fonts.error();
  std::set<std::string> fallbackFiles;
  for (const auto& [text, where] : texts) {
    std::string drawn;
    for (const auto& run : fonts.runs(text, 30)) {
      ASSERT_TRUE(run.font);
      drawn += run.text;
      if (run.fontFile != fonts.path()) fallbackFiles.insert(run.fontFile);
      for (char32_t cp : codePoints(run.text))
        EXPECT_TRUE(TTF_GlyphIsProvided32(run.font, cp))
            << "U+" << std::hex << static_cast<uint32_t>(cp) << " of \"" << text << "\" (" << where
            << ") is drawn in " << run.fontFile << ", which lacks it";
    }
    std::string lines = text;
    std::erase(lines, '\n');
    EXPECT_EQ(drawn, lines) << "every character is drawn once, in order (" << where << ")";
  }
  EXPECT_GE(fallbackFiles.size(), 4u) << "Thai, Myanmar, Devanagari and Bengali need fonts of "
                                         "their own";
}

TEST(TranslationTables, TheCollectorFindsCallsAndLayoutTexts) {
  const std::pair<const char*, std::vector<std::string>> sources[] = {
      {R"(x = TR("版本更新失败");)", {"版本更新失败"}},
      {R"(TRFormat("%d至%d位", {4, 12}); TR_( "a\"b" ))", {"%d至%d位", "a\"b"}},
      {R"(TR(text); ATR("x"); TR ("y"))", {}},
  };
  for (const auto& [code, want] : sources) EXPECT_EQ(textsInSource(code), want) << code;
  std::vector<std::string> got;
  textsInLayout(Json::parse(R"({"kind":"Layer","children":[
      {"kind":"Button","name":"_lang_btn_ok","title":"确定"},
      {"kind":"Text","name":"title_lang","text":"选择语言"},
      {"kind":"Text","name":"Lang_text","text":"not marked"},
      {"kind":"ImageView","name":"_lang_img"}]})"),
                got);
  EXPECT_EQ(got, (std::vector<std::string>{"确定", "选择语言"}));
}

TEST(TranslationTables, EnglishIsComplete) {
  Collected texts = collectLauncherTexts();
  auto shellEn = loadTable(kShellEn);
  auto packageEn = loadTable(kPackageEn);
  for (const auto& [text, where] : texts.package) {
    auto it = packageEn.find(text);
    EXPECT_TRUE(it != packageEn.end() && !it->second.empty())
        << "no English for \"" << text << "\" (" << where << ") in " << kPackageEn;
  }
  for (const auto& [text, where] : texts.shell) {
    auto it = shellEn.find(text);
    EXPECT_TRUE(it != shellEn.end() && !it->second.empty())
        << "no English for \"" << text << "\" (" << where << ") in " << kShellEn;
  }
  // English covers at least what any other language translates.
  for (const auto& e : fs::directory_iterator(kAssets / "launcherkit/res/i18n"))
    for (const auto& [text, tr] : loadTable(e.path()))
      EXPECT_TRUE(packageEn.count(text))
          << e.path() << " translates \"" << text << "\", which English lacks";
  for (const auto& [text, tr] : shellEn)
    EXPECT_TRUE(packageEn.count(text)) << "the package table lacks the shell's \"" << text << "\"";
}

TEST(TranslationTables, EveryTableIsWellFormedAndKeepsItsPlaceholders) {
  for (const char* dir : {"bootstrap/res/i18n", "launcherkit/res/i18n"}) {
    for (const auto& e : fs::directory_iterator(kAssets / dir)) {
      SCOPED_TRACE(e.path().string());
      for (const auto& [text, tr] : loadTable(e.path())) {
        EXPECT_EQ(placeholders(tr), placeholders(text)) << text << " -> " << tr;
        EXPECT_FALSE(tr.empty()) << text;
      }
    }
  }
}

}  // namespace
}  // namespace lk
