#include "support/TextRooms.h"

#include <functional>
#include <sstream>

#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/CheckBox.h"
#include "platform/engine/ui/EditBox.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/engine/ui/Label.h"
#include "platform/engine/ui/Layout.h"
#include "platform/engine/ui/LoadingBar.h"
#include "platform/engine/ui/Text.h"

namespace lk::test {

namespace {

using engine::Node;
using engine::Rect;

constexpr double kEpsilon = 1e-6;

double right(const Rect& r) { return r.origin.x + r.size.width; }
double top(const Rect& r) { return r.origin.y + r.size.height; }

bool drawsSomething(const Node& n) {
  if (auto* l = dynamic_cast<const engine::Layout*>(&n))
    return l->getBackGroundColorType() != engine::Layout::BackGroundColorType::None ||
           !l->getBackGroundImageFile().file.empty();
  return dynamic_cast<const engine::ImageView*>(&n) || dynamic_cast<const engine::Button*>(&n) ||
         dynamic_cast<const engine::CheckBox*>(&n) || dynamic_cast<const engine::LoadingBar*>(&n) ||
         dynamic_cast<const engine::EditBox*>(&n) || dynamic_cast<const engine::Text*>(&n) ||
         dynamic_cast<const engine::Label*>(&n);
}

// The part of `n`'s box that a text on it may use, when `n` draws a face for texts.
std::optional<Rect> faceOf(const Node& n) {
  Rect box = n.getWorldBox();
  double insetX = 0, insetY = 0;
  if (dynamic_cast<const engine::Button*>(&n)) {
    insetX = box.size.height / 2;
  } else if (dynamic_cast<const engine::ImageView*>(&n) ||
             (dynamic_cast<const engine::Layout*>(&n) && drawsSomething(n))) {
    insetX = insetY = kRim;
  } else {
    return std::nullopt;
  }
  box.origin.x += insetX;
  box.origin.y += insetY;
  box.size.width -= 2 * insetX;
  box.size.height -= 2 * insetY;
  return box;
}

bool isAncestor(const Node::Ptr& maybe, const Node::Ptr& of) {
  for (auto p = of->getParent(); p; p = p->getParent())
    if (p == maybe) return true;
  return false;
}

bool covers(const Rect& outer, const Rect& inner) {
  return outer.origin.x <= inner.origin.x + kEpsilon && outer.origin.y <= inner.origin.y + kEpsilon &&
         right(outer) >= right(inner) - kEpsilon && top(outer) >= top(inner) - kEpsilon;
}

// Closer than `kGap` side by side, on overlapping lines.
bool crowds(const Rect& a, const Rect& b) {
  return a.origin.x < right(b) + kGap && b.origin.x < right(a) + kGap && a.origin.y < top(b) &&
         b.origin.y < top(a);
}

std::string describe(const Rect& r) {
  std::ostringstream out;
  out << "[" << r.origin.x << ".." << right(r) << "] x [" << r.origin.y << ".." << top(r) << "]";
  return out.str();
}

std::string textOf(const Node& n) {
  if (auto* t = dynamic_cast<const engine::Text*>(&n)) return t->getString();
  if (auto* l = dynamic_cast<const engine::Label*>(&n)) return l->getString();
  return "";
}

}  // namespace

std::string pathOf(const Node::Ptr& root, const Node::Ptr& node) {
  std::string path;
  for (auto n = node; n && n != root; n = n->getParent())
    path = path.empty() ? n->getName() : n->getName() + "/" + path;
  return path;
}

std::vector<std::string> textRoomFaults(const Node::Ptr& root, const Node::Ptr& text,
                                        WhichNodes which, std::optional<Rect> drawn) {
  std::vector<std::string> faults;
  const Rect box = drawn.value_or(text->getWorldBox());
  const std::string name = "\"" + textOf(*text) + "\" (" + pathOf(root, text) + ") " + describe(box);

  std::optional<Rect> face;
  for (auto p = text->getParent(); p && !face; p = p == root ? nullptr : p->getParent())
    face = faceOf(*p);
  if (!face) face = root->getWorldBox();
  if (!covers(*face, box)) faults.push_back(name + " runs out of its face " + describe(*face));

  const Rect whole = root->getWorldBox();
  std::function<void(const Node::Ptr&)> walk = [&](const Node::Ptr& n) {
    if (which == WhichNodes::Visible && !n->isVisible()) return;
    if (n != text && !isAncestor(n, text) && !isAncestor(text, n) && drawsSomething(*n)) {
      const Rect other = n->getWorldBox();
      if (!covers(other, whole) && crowds(box, other))
        faults.push_back(name + " lies over " + pathOf(root, n) + " " + describe(other));
    }
    for (const auto& c : n->getChildren()) walk(c);
  };
  walk(root);
  return faults;
}

}  // namespace lk::test
