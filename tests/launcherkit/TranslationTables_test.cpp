// The translation tables the app ships: every table translates every text the launcher can
// show while it is the dictionary, every shipped table is well formed, and every text of them
// can be drawn in letters (the installed fonts have its characters).
//
// The launcher's texts are collected from its sources and its layouts. From the sources: each
// TR, TR_ and TRFormat call with a text literal, and every other literal holding Chinese
// outside a log line (print, logLine) and a comment, since such a text reaches the screen
// through a helper that translates it (a message box, a table of refusals); the few Chinese
// literals that are never shown are named below with the reason. From the layouts: the title
// of every button and the text of every label whose node name holds "_lang". A package table
// (launcherkit/res/i18n/<remote code>.json) replaces the shell table once the package has
// loaded, so it needs every text; a shell table (bootstrap/res/i18n/bootstrap_<code>.json)
// needs the texts of the start-up shell's own sources and layouts and every text the English
// shell table carries, and every text when its language has no package table the app ships.
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcherkit/bootstrap/GetTranslate.h"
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

bool holdsChinese(const std::string& s);

// The string literals of one source file that hold Chinese, outside comments and outside the
// arguments of a log call (print, logLine): texts that a helper shows after translating them.
std::vector<std::string> chineseTextsInSource(const std::string& code) {
  auto isNameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  std::vector<std::string> out;
  std::vector<std::string> calls;  // the name before each open parenthesis
  for (size_t i = 0; i < code.size();) {
    if (code.compare(i, 2, "//") == 0) {
      i = code.find('\n', i);
      if (i == std::string::npos) break;
    } else if (code.compare(i, 2, "/*") == 0) {
      i = code.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (code[i] == '\'' && i > 0 && isNameChar(code[i - 1])) {
      ++i;  // a digit separator (1'000), not a character literal
    } else if (code[i] == '"' && i > 0 && code[i - 1] == 'R') {
      // A raw string: R"delimiter( ... )delimiter".
      const size_t open = code.find('(', i);
      if (open == std::string::npos) break;
      const std::string close = ")" + code.substr(i + 1, open - i - 1) + "\"";
      const size_t end = code.find(close, open);
      if (end == std::string::npos) break;
      std::string text = code.substr(open + 1, end - open - 1);
      i = end + close.size();
      const bool logged = std::any_of(calls.begin(), calls.end(), [](const std::string& f) {
        return f == "print" || f == "logLine";
      });
      if (!logged && holdsChinese(text)) out.push_back(text);
    } else if (code[i] == '\'' || code[i] == '"') {
      const char quote = code[i];
      std::string text;
      for (++i; i < code.size() && code[i] != quote; ++i) {
        if (code[i] == '\\' && i + 1 < code.size()) ++i;
        text += code[i];
      }
      ++i;
      const bool logged = std::any_of(calls.begin(), calls.end(), [](const std::string& f) {
        return f == "print" || f == "logLine";
      });
      if (quote == '"' && !logged && holdsChinese(text)) out.push_back(text);
    } else if (code[i] == '(') {
      size_t end = i;
      while (end > 0 && std::isspace(static_cast<unsigned char>(code[end - 1]))) --end;
      size_t begin = end;
      while (begin > 0 && isNameChar(code[begin - 1])) --begin;
      calls.push_back(code.substr(begin, end - begin));
      ++i;
    } else {
      if (code[i] == ')' && !calls.empty()) calls.pop_back();
      ++i;
    }
  }
  return out;
}

// Chinese literals of the sources that are never shown, and why.
const std::map<std::string, std::string> kNeverShown = {
    {"未复制内容", "the answer of the Android clipboard when it is empty, compared, never shown"},
    {"获取到的手机型号为空", "the log line of a registration refused for an empty phone model"},
    {"设置用户和密码错误", "the log line of a registration refused for a bad name or password"},
};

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

// The language lists show the display names as they stand, untranslated.
bool isLanguageName(const std::string& text) {
  static const auto defs = MakeConstDef();
  if (text == defs->DisplayNameOf("none")) return true;
  for (const auto& [code, name] : defs->LangList)
    if (name == text) return true;
  return false;
}

struct Collected {
  std::map<std::string, std::string> shell;    // text -> where it was found
  std::map<std::string, std::string> package;  // every text
  std::set<std::string> seen;                  // every Chinese literal of the sources
};

Collected collectLauncherTexts() {
  Collected c;
  for (const auto& e : fs::recursive_directory_iterator(kSrc)) {
    auto ext = e.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    bool shell = fs::relative(e.path(), kSrc).string().rfind("bootstrap/", 0) == 0;
    const std::string code = readAll(e.path());
    std::vector<std::string> texts = textsInSource(code);
    for (auto& t : chineseTextsInSource(code)) {
      c.seen.insert(t);
      if (!kNeverShown.count(t) && !isLanguageName(t)) texts.push_back(t);
    }
    for (auto& t : texts) {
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

bool holdsChinese(const std::string& s) {
  for (char32_t cp : codePoints(s))
    if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF)) return true;
  return false;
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
  const std::pair<const char*, std::vector<std::string>> shown[] = {
      {R"(ShowLoginMsgBox("注册成功", cb); print("注册成功了"); logLine("x" + std::string("日志"));)",
       {"注册成功"}},
      {R"({-3, "注册失败，请重试", "ok"}; /* "注释" */ char c = '"'; f("中"); // "注释")",
       {"注册失败，请重试", "中"}},
      {R"(print(ok ? "成功" : "失败"); show(TR("确定")); s = "plain";)", {"确定"}},
      // A digit separator is no character literal; a raw string may hold quotes.
      {R"(x = 1'767'225.0; f("账号"); y = R"js({"a": "注册"})js"; g('"'))", {"账号", "{\"a\": \"注册\"}"}},
  };
  for (const auto& [code, want] : shown) EXPECT_EQ(chineseTextsInSource(code), want) << code;
  std::vector<std::string> got;
  textsInLayout(Json::parse(R"({"kind":"Layer","children":[
      {"kind":"Button","name":"_lang_btn_ok","title":"确定"},
      {"kind":"Text","name":"title_lang","text":"选择语言"},
      {"kind":"Text","name":"Lang_text","text":"not marked"},
      {"kind":"ImageView","name":"_lang_img"}]})"),
                got);
  EXPECT_EQ(got, (std::vector<std::string>{"确定", "选择语言"}));
}

TEST(TranslationTables, EveryShippedTableTranslatesEveryTextTheLauncherShows) {
  Collected texts = collectLauncherTexts();
  ASSERT_GT(texts.package.size(), 40u);
  // The named exceptions are still in the sources, so the list cannot outlive them.
  for (const auto& [text, why] : kNeverShown) EXPECT_TRUE(texts.seen.count(text)) << text;
  auto missing = [](const std::map<std::string, std::string>& need, const fs::path& table) {
    auto have = loadTable(table);
    for (const auto& [text, where] : need) {
      auto it = have.find(text);
      EXPECT_TRUE(it != have.end() && !it->second.empty())
          << "no translation of \"" << text << "\" (" << where << ") in " << table;
    }
  };
  const fs::path packageDir = kAssets / "launcherkit/res/i18n";
  size_t tables = 0;
  for (const auto& e : fs::directory_iterator(packageDir)) {
    missing(texts.package, e.path());
    ++tables;
  }
  auto shellNeeds = texts.shell;
  for (const auto& [text, tr] : loadTable(kShellEn)) shellNeeds.emplace(text, kShellEn.string());
  for (const auto& e : fs::directory_iterator(kAssets / "bootstrap/res/i18n")) {
    std::string code = e.path().stem().string();
    ASSERT_EQ(code.rfind("bootstrap_", 0), 0u) << e.path();
    code = code.substr(std::string("bootstrap_").size());
    // Without a package table of its own the shell table stays the dictionary.
    bool packaged = false;
    if (auto remote = GetTranslate::RemoteCodesOf(code); remote && !remote->empty())
      packaged = fs::exists(packageDir / (remote->front() + ".json"));
    missing(packaged ? shellNeeds : texts.package, e.path());
    ++tables;
  }
  EXPECT_GE(tables, 15u);

  // English covers at least what any other language translates.
  auto packageEn = loadTable(kPackageEn);
  for (const auto& e : fs::directory_iterator(packageDir))
    for (const auto& [text, tr] : loadTable(e.path()))
      EXPECT_TRUE(packageEn.count(text))
          << e.path() << " translates \"" << text << "\", which English lacks";
  for (const auto& [text, tr] : loadTable(kShellEn))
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
