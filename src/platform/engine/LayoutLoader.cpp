#include "platform/engine/LayoutLoader.h"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "platform/JsonDecode.h"
#include "platform/NumberCast.h"
#include "platform/engine/EngineHooks.h"
#include "platform/engine/ResourceFiles.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/CheckBox.h"
#include "platform/engine/ui/GridView.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/engine/ui/Label.h"
#include "platform/engine/ui/Layout.h"
#include "platform/engine/ui/ListView.h"
#include "platform/engine/ui/LoadingBar.h"
#include "platform/engine/ui/ScrollView.h"
#include "platform/engine/ui/Text.h"
#include "platform/fs/UnreadableFiles.h"

namespace lk::engine {

namespace {

using nlohmann::json;

// build and buildChildren call each other for each level, so this bounds the stack a file can use.
constexpr int kMaxDepth = 64;
constexpr int kFormatVersion = 1;

// A layout that cannot be built; its message names the node and the key.
struct LayoutError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Typed access to one JSON node. It holds a reference, not a copy, so the document must outlive
// it; parse keeps the document alive until build returns.
class Builder {
 public:
  explicit Builder(const json& node, std::string where) : j_(node), where_(std::move(where)) {
    if (!j_.is_object()) fail("a node must be an object");
  }

  // Marked noreturn so that readers such as hAlign can end with it and need no value to return.
  [[noreturn]] void fail(const std::string& why) const { throw LayoutError(where_ + ": " + why); }

  // Also records the key, present or not, as one that this kind understands. A property read
  // without asking here first would be reported as unknown by checkAllKeysKnown.
  bool has(const char* key) {
    used_.insert(key);
    return j_.contains(key);
  }
  // Like the other readers, this uses at, which throws when the key is missing, so ask has first.
  double number(const char* key) {
    const json& v = j_.at(key);
    if (!v.is_number()) fail(std::string("'") + key + "' must be a number");
    return v.get<double>();
  }
  // A number held by an int (a tag, a z-order, an opacity): fractions are cut off, and a value
  // outside the range of int is an error of the file.
  int integer(const char* key) {
    auto v = truncatedInRange<int>(number(key));
    if (!v) fail(std::string("'") + key + "' is out of range");
    return *v;
  }
  bool boolean(const char* key) {
    const json& v = j_.at(key);
    if (!v.is_boolean()) fail(std::string("'") + key + "' must be true or false");
    return v.get<bool>();
  }
  std::string text(const char* key) {
    const json& v = j_.at(key);
    if (!v.is_string()) fail(std::string("'") + key + "' must be a text");
    return v.get<std::string>();
  }
  std::pair<double, double> pair(const char* key) {
    const json& v = j_.at(key);
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
      fail(std::string("'") + key + "' must be [x, y]");
    return {v[0].get<double>(), v[1].get<double>()};
  }
  Color3B color(const json& v, const char* key) const {
    if (!v.is_array() || v.size() != 3) fail(std::string("'") + key + "' must be [r, g, b]");
    Color3B c;
    uint8_t* parts[3] = {&c.r, &c.g, &c.b};
    // 0 and 255 pass; 256, -1 and 255.0 stop the load, the last because it is not a JSON integer.
    for (size_t i = 0; i < 3; ++i) {
      // Compared as the number it is: a huge integer must not wrap into the range.
      if (!v[i].is_number_integer() || v[i].get<double>() < 0 || v[i].get<double>() > 255)
        fail(std::string("'") + key + "' parts must be whole numbers from 0 to 255");
      *parts[i] = static_cast<uint8_t>(v[i].get<int64_t>());
    }
    return c;
  }
  Color3B color(const char* key) { return color(j_.at(key), key); }
  // Asks has itself, unlike the alignment readers, because a missing key has a default: the image
  // is a file of its own.
  TextureResType textureType() {
    if (!has("textureType")) return TextureResType::Local;
    const std::string t = text("textureType");
    if (t == "file") return TextureResType::Local;
    if (t == "sheet") return TextureResType::Plist;
    fail("'textureType' must be \"file\" or \"sheet\"");
  }
  TextHAlignment hAlign() {
    const std::string a = text("hAlign");
    if (a == "left") return TextHAlignment::Left;
    if (a == "center") return TextHAlignment::Center;
    if (a == "right") return TextHAlignment::Right;
    fail("'hAlign' must be \"left\", \"center\" or \"right\"");
  }
  TextVAlignment vAlign() {
    const std::string a = text("vAlign");
    if (a == "top") return TextVAlignment::Top;
    if (a == "center") return TextVAlignment::Center;
    if (a == "bottom") return TextVAlignment::Bottom;
    fail("'vAlign' must be \"top\", \"center\" or \"bottom\"");
  }
  const json& children() {
    used_.insert("children");
    // Static because a reference is returned: a local empty list would be gone before the caller
    // could loop over it.
    static const json kNone = json::array();
    if (!j_.contains("children")) return kNone;
    const json& c = j_.at("children");
    if (!c.is_array()) fail("'children' must be a list");
    return c;
  }
  // Call it after the factory, the common properties and the children have been read; any key not
  // yet asked for counts as unknown.
  void checkAllKeysKnown() const {
    for (auto it = j_.begin(); it != j_.end(); ++it)
      if (!used_.count(it.key())) fail("unknown key '" + it.key() + "'");
  }

 private:
  const json& j_;
  std::string where_;
  std::set<std::string> used_;
};

// Properties every node has.
void applyNode(Builder& b, Node& n) {
  if (b.has("name")) n.setName(b.text("name"));
  if (b.has("tag")) n.setTag(b.integer("tag"));
  if (b.has("anchor")) {
    auto [x, y] = b.pair("anchor");
    n.setAnchorPoint({x, y});
  }
  if (b.has("size")) {
    auto [w, h] = b.pair("size");
    if (w < 0 || h < 0) b.fail("'size' must not be negative");
    n.setContentSize({w, h});
  }
  if (b.has("position")) {
    auto [x, y] = b.pair("position");
    n.setPosition(x, y);
  }
  // The axis keys come after 'scale' so that they can refine it: with scale 2 and scaleX 3,
  // setScale(2) is called first and setScaleX(3) after it.
  if (b.has("scale")) n.setScale(b.number("scale"));
  if (b.has("scaleX")) n.setScaleX(b.number("scaleX"));
  if (b.has("scaleY")) n.setScaleY(b.number("scaleY"));
  if (b.has("visible")) n.setVisible(b.boolean("visible"));
  if (b.has("z")) n.setLocalZOrder(b.integer("z"));
  if (b.has("opacity")) n.setOpacity(b.integer("opacity"));
  if (b.has("color")) n.setColor(b.color("color"));
}

// Called by the factories of touchable kinds rather than by build. On a plain Node or a Label
// these keys are never asked for and are therefore refused.
void applyWidget(Builder& b, Widget& w) {
  if (b.has("touchEnabled")) w.setTouchEnabled(b.boolean("touchEnabled"));
  if (b.has("swallowTouches")) w.setSwallowTouches(b.boolean("swallowTouches"));
  if (b.has("enabled")) w.setEnabled(b.boolean("enabled"));
}

void applyLayout(Builder& b, Layout& l) {
  applyWidget(b, l);
  // {"color": [r, g, b], "opacity": n}: a solid background colour (applyBackground).
  if (b.has("background")) l.setBackGroundColorType(Layout::BackGroundColorType::Solid);
  // 'textureType' is asked for just when there is a background image; without one the key is
  // reported as unknown.
  if (b.has("backgroundImage")) l.setBackGroundImage(b.text("backgroundImage"), b.textureType());
  if (b.has("clipping")) l.setClippingEnabled(b.boolean("clipping"));
}

// Includes the keys of Layout, which include those of Widget, so a scrolling kind needs this one
// call.
void applyScroll(Builder& b, ScrollView& s) {
  applyLayout(b, s);
  if (b.has("direction")) {
    const std::string d = b.text("direction");
    if (d == "vertical")
      s.setDirection(ScrollView::Direction::Vertical);
    else if (d == "horizontal")
      s.setDirection(ScrollView::Direction::Horizontal);
    else if (d == "both")
      s.setDirection(ScrollView::Direction::Both);
    else if (d == "none")
      s.setDirection(ScrollView::Direction::None);
    else
      b.fail("'direction' must be \"vertical\", \"horizontal\", \"both\" or \"none\"");
  }
  if (b.has("innerSize")) {
    auto [w, h] = b.pair("innerSize");
    s.setInnerContainerSize({w, h});
  }
  if (b.has("bounce")) s.setBounceEnabled(b.boolean("bounce"));
}

using Factory = std::function<Node::Ptr(Builder&)>;

// The table of kinds, built on first use. Each factory creates its node and asks for the keys that
// belong to that kind; build adds the common ones. A new kind needs an entry here, and each of its
// keys must go through has.
const std::map<std::string, Factory>& factories() {
  static const std::map<std::string, Factory> f = {
      {"Node", [](Builder&) -> Node::Ptr { return Node::create(); }},
      {"Layer", [](Builder&) -> Node::Ptr { return Layer::create(); }},
      {"Layout",
       [](Builder& b) -> Node::Ptr {
         auto l = Layout::create();
         applyLayout(b, *l);
         return l;
       }},
      {"ScrollView",
       [](Builder& b) -> Node::Ptr {
         auto s = ScrollView::create();
         applyScroll(b, *s);
         return s;
       }},
      {"ListView",
       [](Builder& b) -> Node::Ptr {
         auto s = ListView::create();
         applyScroll(b, *s);
         if (b.has("margin")) s->setItemsMargin(b.number("margin"));
         return s;
       }},
      {"GridView",
       [](Builder& b) -> Node::Ptr {
         auto s = GridView::create();
         applyScroll(b, *s);
         return s;
       }},
      {"Button",
       [](Builder& b) -> Node::Ptr {
         auto btn = Button::create();
         applyWidget(b, *btn);
         // Read once, because one type applies to all three images. It also means that
         // 'textureType' is accepted on a button without images.
         const auto type = b.textureType();
         if (b.has("normal")) btn->loadTextureNormal(b.text("normal"), type);
         if (b.has("pressed")) btn->loadTexturePressed(b.text("pressed"), type);
         if (b.has("disabled")) btn->loadTextureDisabled(b.text("disabled"), type);
         if (b.has("title")) btn->setTitleText(b.text("title"));
         if (b.has("fontSize")) btn->setTitleFontSize(b.number("fontSize"));
         if (b.has("fontName")) btn->setTitleFontName(b.text("fontName"));
         if (b.has("titleColor")) btn->setTitleColor(b.color("titleColor"));
         return btn;
       }},
      {"Text",
       [](Builder& b) -> Node::Ptr {
         auto t = Text::create();
         applyWidget(b, *t);
         if (b.has("fontSize")) t->setFontSize(b.number("fontSize"));
         if (b.has("fontName")) t->setFontName(b.text("fontName"));
         if (b.has("autoSize")) t->ignoreContentAdaptWithSize(b.boolean("autoSize"));
         if (b.has("text")) t->setString(b.text("text"));
         if (b.has("hAlign")) t->setTextHorizontalAlignment(b.hAlign());
         if (b.has("vAlign")) t->setTextVerticalAlignment(b.vAlign());
         return t;
       }},
      {"Label",
       [](Builder& b) -> Node::Ptr {
         // The 20 is the font size a label keeps when the file gives no 'fontSize'.
         auto l = Label::createWithSystemFont("", "", 20);
         if (b.has("fontSize")) l->setSystemFontSize(b.number("fontSize"));
         if (b.has("fontName")) l->setSystemFontName(b.text("fontName"));
         if (b.has("text")) l->setString(b.text("text"));
         if (b.has("dimensions")) {
           auto [w, h] = b.pair("dimensions");
           l->setDimensions(w, h);
         }
         if (b.has("hAlign")) l->setHorizontalAlignment(b.hAlign());
         if (b.has("vAlign")) l->setVerticalAlignment(b.vAlign());
         return l;
       }},
      {"ImageView",
       [](Builder& b) -> Node::Ptr {
         auto v = ImageView::create();
         applyWidget(b, *v);
         // 'textureType' counts as known just when 'image' is there, since it is read within this
         // call.
         if (b.has("image")) v->loadTexture(b.text("image"), b.textureType());
         return v;
       }},
      {"LoadingBar",
       [](Builder& b) -> Node::Ptr {
         auto bar = LoadingBar::create();
         applyWidget(b, *bar);
         if (b.has("image")) bar->loadTexture(b.text("image"), b.textureType());
         if (b.has("percent")) bar->setPercent(b.number("percent"));
         // Shares its name with the key of the scrolling kinds but takes other values: "left" and
         // "right".
         if (b.has("direction")) {
           const std::string d = b.text("direction");
           if (d == "left")
             bar->setDirection(LoadingBar::Direction::Left);
           else if (d == "right")
             bar->setDirection(LoadingBar::Direction::Right);
           else
             b.fail("'direction' must be \"left\" or \"right\"");
         }
         return bar;
       }},
      {"CheckBox",
       [](Builder& b) -> Node::Ptr {
         auto c = CheckBox::create();
         applyWidget(b, *c);
         const auto type = b.textureType();
         std::string back = b.has("box") ? b.text("box") : "";
         std::string cross = b.has("cross") ? b.text("cross") : "";
         c->loadTextures(back, cross, type);
         if (b.has("selected")) c->setSelected(b.boolean("selected"));
         return c;
       }},
  };
  return f;
}

// Fills in the colour and opacity of the background that applyLayout switched on. It reads the raw
// JSON because the value is a nested object, for which there is no Builder, so unknown keys inside
// it are checked here by hand.
void applyBackground(const json& j, Node& n, Builder& b) {
  auto* l = dynamic_cast<Layout*>(&n);
  // A node that is no Layout is left alone; if its factory never asked for 'background',
  // checkAllKeysKnown reports the key.
  if (!l || !j.contains("background")) return;
  const json& bg = j.at("background");
  if (!bg.is_object()) b.fail("'background' must be an object with \"color\" and \"opacity\"");
  for (auto it = bg.begin(); it != bg.end(); ++it)
    if (it.key() != "color" && it.key() != "opacity")
      b.fail("unknown key '" + it.key() + "' in 'background'");
  // The longer key goes into the message, so an error names "background.color" rather than the
  // node's own 'color'.
  if (bg.contains("color")) l->setBackGroundColor(b.color(bg.at("color"), "background.color"));
  if (bg.contains("opacity")) {
    if (!bg.at("opacity").is_number()) b.fail("'background.opacity' must be a number");
    auto opacity = truncatedInRange<int>(bg.at("opacity").get<double>());
    if (!opacity) b.fail("'background.opacity' is out of range");
    l->setBackGroundColorOpacity(*opacity);
  }
}

// Declared ahead because it and build call each other.
void buildChildren(Builder& b, const Node::Ptr& parent, const std::string& where, int depth);

// Builds one node with everything below it. `where` is the path of the parent, used as the prefix
// of this node's error messages; the root gets "root".
Node::Ptr build(const json& j, const std::string& where, int depth) {
  // The root has depth 0, so a node at depth 64 is still built and one at 65 is refused.
  if (depth > kMaxDepth) throw LayoutError(where + ": nodes nested deeper than 64");
  Builder b(j, where);
  if (!b.has("kind")) b.fail("a node needs a 'kind'");
  const std::string kind = b.text("kind");
  auto f = factories().find(kind);
  if (f == factories().end()) b.fail("unknown kind '" + kind + "'");
  // The kind's factory runs first and hands back a finished node of that kind; what follows works
  // through the Node interface.
  Node::Ptr n = f->second(b);
  applyNode(b, *n);
  applyBackground(j, *n, b);
  // Must follow applyNode, which sets the name. A root named "popup" gives its children the path
  // "root/popup"; an unnamed Button in it gives its own children "root/popup/Button".
  const std::string self = where + "/" + (n->getName().empty() ? kind : n->getName());
  buildChildren(b, n, self, depth);
  // Comes last, when the factory, applyNode and children have each noted their keys. Earlier, good
  // keys would be reported as unknown.
  b.checkAllKeysKnown();
  return n;
}

void buildChildren(Builder& b, const Node::Ptr& parent, const std::string& where, int depth) {
  const json& kids = b.children();
  for (size_t i = 0; i < kids.size(); ++i) parent->addChild(build(kids[i], where, depth + 1));
  // Laid out once, after the last child is in, so that the pass sees the complete list, with the
  // properties of each child already applied.
  if (auto list = std::dynamic_pointer_cast<ListView>(parent)) list->doLayout();
}

// Checks the envelope, for example {"layout": 1, "root": {...}}, and returns a reference into doc,
// so the caller must keep doc alive while it uses the result.
const json& rootOf(const json& doc) {
  if (!doc.is_object()) throw LayoutError("the document must be an object");
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "layout" && it.key() != "root")
      throw LayoutError("unknown key '" + it.key() + "' in the document");
  // Compared as JSON values, so a text "1" does not match the number 1.
  if (!doc.contains("layout") || doc.at("layout") != kFormatVersion)
    throw LayoutError("'layout' must be 1, the version of this format");
  if (!doc.contains("root")) throw LayoutError("the document needs a 'root'");
  return doc.at("root");
}

json decode(const std::string& text) {
  std::string why;
  auto doc = parseJsonText(text, &why);
  if (!doc) throw LayoutError("not JSON: " + why);
  return std::move(*doc);
}

// The one place a layout file fails: the line for the log, and the file reported as one that
// cannot be used (a name the search paths did not find names no file and is only logged).
void failed(const std::string& path, const std::string& full, const std::string& line) {
  log(line);
  reportUnreadableFile(full.empty() ? path : full);
}

struct LayoutText {
  std::string full;
  std::string text;
};

std::optional<LayoutText> readLayout(const std::string& path) {
  const std::string full = resourceFullPath(path);
  if (full.empty()) {
    failed(path, full, "LayoutLoader:createNode file not found:" + path);
    return std::nullopt;
  }
  auto text = readResource(full);
  if (!text) {
    failed(path, full,
           "LayoutLoader:createNode cannot read " + path + ": the file cannot be opened");
    return std::nullopt;
  }
  return LayoutText{full, std::move(*text)};
}

// The tree of a layout file that was read; nullptr (logged and reported) when it does not parse.
Node::Ptr buildLayout(const std::string& path, const LayoutText& file) {
  std::string error;
  Node::Ptr n = LayoutLoader::parse(file.text, &error);
  if (!n) failed(path, file.full, "LayoutLoader:createNode cannot read " + path + ": " + error);
  return n;
}

}  // namespace

Node::Ptr LayoutLoader::parse(const std::string& text, std::string* error) {
  try {
    // Kept in a local because the Builders refer into it until build has returned.
    json doc = decode(text);
    return build(rootOf(doc), "root", 0);
  } catch (const LayoutError& e) {
    if (error) *error = e.what();
  } catch (const json::exception& e) {
    // Errors raised by the JSON library itself, such as at on a missing key, end the same way, but
    // their message carries no node path.
    if (error) *error = e.what();
  }
  return nullptr;
}

Node::Ptr LayoutLoader::createNode(const std::string& path) {
  auto file = readLayout(path);
  return file ? buildLayout(path, *file) : nullptr;
}

bool LayoutLoader::loadInto(const Node::Ptr& target, const std::string& path) {
  if (!target) return false;
  auto file = readLayout(path);
  if (!file) return false;
  // Build the whole tree first, so that a bad file leaves the target as it was.
  Node::Ptr built = buildLayout(path, *file);
  if (!built) return false;
  target->setName(built->getName());
  target->setTag(built->getTag());
  target->setAnchorPoint(built->getAnchorPoint());
  target->setContentSize(built->getContentSize());
  target->setPosition(built->getPosition());
  target->setScale(built->getScaleX(), built->getScaleY());
  target->setVisible(built->isVisible());
  target->setOpacity(built->getOpacity());
  target->setColor(built->getColor());
  auto kids = built->getChildren();
  for (const auto& k : kids) {
    built->removeChild(k, false);
    target->addChild(k);
  }
  return true;
}

}  // namespace lk::engine
