/*
 * Turns a tree of nodes into a flat list of drawing steps by one recursive walk. Each visit gets
 * the node's finished screen transform and its parent's opacity, derives from them those of its
 * children, and appends steps to a shared output list whose order is the painting order. What a
 * node adds itself is chosen by its runtime type, and the helpers for images, fills and texts drop
 * steps that would show nothing. The time is read once per list and passed in, so the same tree
 * and time give the same list.
 */
#include "platform/render/DrawList.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "platform/engine/Director.h"
#include "platform/engine/SkeletonAnimation.h"
#include "platform/engine/TextMetrics.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/CheckBox.h"
#include "platform/engine/ui/EditBox.h"
#include "platform/engine/ui/ImageView.h"
#include "platform/engine/ui/Label.h"
#include "platform/engine/ui/Layout.h"
#include "platform/engine/ui/LoadingBar.h"
#include "platform/engine/ui/NewEditBox.h"
#include "platform/engine/ui/Text.h"

namespace lk::render {

namespace {

using namespace engine;

// A node's transform to the screen: no rotation, so a scale and an offset per axis.
struct Xf {
  double ox = 0, oy = 0, sx = 1, sy = 1;
  Vec2 at(Vec2 p) const { return {ox + sx * p.x, oy + sy * p.y}; }
  // Maps two opposite corners and sorts them, because a negative scale swaps them: with ox 100, sx
  // -1 and width 40 the corners are 100 and 60, so the box starts at 60 and is 40 wide.
  Rect box(Size s) const {
    const Vec2 a = at({0, 0}), b = at({s.width, s.height});
    const Vec2 lo{std::min(a.x, b.x), std::min(a.y, b.y)};
    return {lo, {std::abs(b.x - a.x), std::abs(b.y - a.y)}};
  }
  // The transform of a child given the parent's children origin and the child's geometry.
  Xf child(Vec2 origin, const Node& n) const {
    const Vec2 a = n.getAnchorPoint();
    const Size s = n.getContentSize();
    // The anchor, not the corner, lands on the node's position, and its offset grows with the
    // node's own scale. Position 100, scale 2, anchor 0.5 and width 40 give lx = 60, so the node
    // spans 60 to 140 around 100.
    const double lx = origin.x + n.getPositionX() - n.getScaleX() * a.x * s.width;
    const double ly = origin.y + n.getPositionY() - n.getScaleY() * a.y * s.height;
    return {ox + sx * lx, oy + sy * ly, sx * n.getScaleX(), sy * n.getScaleY()};
  }
};

constexpr int kSpinnerSteps = 12;
// Integer division gives 83 ms a step, so a full turn takes 996 ms.
constexpr int64_t kSpinnerStepMs = 1000 / kSpinnerSteps;
// The indicator's size in design units before the node's scale.
constexpr double kSpinnerSize = 96;

// Scales one 0..255 opacity by another, rounding down: 255 leaves the other value as it is, and
// 128 with 128 gives 64.
int mul(int a, int b) { return a * b / 255; }

// Fields that a kind does not use keep their defaults, so they cannot make two otherwise equal
// steps compare unequal.
DrawStep makeStep(DrawStep::Kind kind, const Rect& box, Color3B color = {}, int opacity = 255) {
  DrawStep s;
  s.kind = kind;
  s.box = box;
  s.color = color;
  s.opacity = opacity;
  return s;
}

class Builder {
 public:
  Builder(DrawList& out, int64_t nowMs) : out_(out), nowMs_(nowMs) {}

  // `xf` is already this node's own transform, not its parent's.
  void walk(const Node& n, const Xf& xf, int parentOpacity) {
    if (!n.isVisible()) return;
    const int op = mul(parentOpacity, n.getOpacity());
    const auto& kids = n.getChildren();
    // The children's origin moves the children only; the node's own box and the clip rectangle
    // stay where they are.
    const Xf inner = Xf{xf.ox + xf.sx * n.getChildrenOrigin().x,
                        xf.oy + xf.sy * n.getChildrenOrigin().y, xf.sx, xf.sy};
    const Rect clip = xf.box(n.getContentSize());
    // The split relies on the children being sorted by z order, since counting stops at the first
    // one that is not negative: -2, -1, 0, 3 gives i = 2.
    size_t i = 0;
    while (i < kids.size() && kids[i]->getLocalZOrder() < 0) ++i;
    // The node itself is drawn between the two groups and outside their clip brackets, so a
    // clipping node can add two push and pop pairs.
    children(kids, 0, i, inner, op, n.clipsChildren(), clip);
    self(n, xf, op);
    children(kids, i, kids.size(), inner, op, n.clipsChildren(), clip);
  }

 private:
  void children(const std::vector<Node::Ptr>& kids, size_t from, size_t to, const Xf& inner, int op,
                bool clips, const Rect& clip) {
    // An empty range leaves before the push, so no empty clip pair is added.
    if (from >= to) return;
    if (clips) push(makeStep(DrawStep::Kind::PushClip, clip));
    // The origin is zero here because `inner` already contains the children's origin.
    for (size_t k = from; k < to; ++k) walk(*kids[k], inner.child({0, 0}, *kids[k]), op);
    if (clips) push(makeStep(DrawStep::Kind::PopClip, clip));
  }

  void push(DrawStep s) { out_.push_back(std::move(s)); }

  void image(const Rect& box, const std::string& path, Color3B color, int op, double part = 1,
             bool fromRight = false) {
    if (path.empty() || op <= 0) return;
    DrawStep s = makeStep(DrawStep::Kind::Image, box, color, op);
    s.image = path;
    // The box stays that of the whole image; only `part` tells how much of it shows.
    s.part = part;
    s.fromRight = fromRight;
    push(std::move(s));
  }

  void fill(const Rect& box, Color3B color, int op) {
    if (op <= 0) return;
    push(makeStep(DrawStep::Kind::Fill, box, color, op));
  }

  // A text of a node whose content box is `size` under `xf`.
  void text(const std::string& str, double fontSize, const Xf& xf, Size size, Vec2 anchor,
            bool anchored, TextHAlignment h, TextVAlignment v, bool wrap, Color3B color, int op) {
    // A zero vertical scale must stop here, as the squeeze below divides by it.
    if (str.empty() || op <= 0 || fontSize <= 0 || xf.sy == 0) return;
    DrawStep s = makeStep(DrawStep::Kind::Text, xf.box(size), color, op);
    s.text = str;
    // The vertical scale sets the text's height and the squeeze corrects its width: size 20 with
    // sx 1 and sy 2 becomes size 40 with squeeze 0.5.
    s.fontSize = fontSize * std::abs(xf.sy);
    s.squeeze = std::abs(xf.sx / xf.sy);
    s.hAlign = h;
    s.vAlign = v;
    s.wrap = wrap && !anchored;
    s.anchored = anchored;
    s.anchor = anchor;
    s.anchorAt = xf.at({anchor.x * size.width, anchor.y * size.height});
    push(std::move(s));
  }

  void label(const Label& l, const Xf& xf, int op) {
    // One positive dimension is enough to lay the label out in its box and wrap it; otherwise it
    // hangs on its anchor.
    const bool fixed = l.getDimensions().width > 0 || l.getDimensions().height > 0;
    text(l.getString(), l.getSystemFontSize(), xf, l.getContentSize(), l.getAnchorPoint(), !fixed,
         l.getHorizontalAlignment(), l.getVerticalAlignment(), fixed, l.getColor(), op);
  }

  void self(const Node& n, const Xf& xf, int op) {
    const Rect box = xf.box(n.getContentSize());
    // The first matching type wins, so a derived type that needs its own drawing must be tested
    // before its base. A node of no listed type adds nothing itself, but its children are still
    // walked.
    if (auto* l = dynamic_cast<const Layout*>(&n)) {
      if (l->getBackGroundColorType() != Layout::BackGroundColorType::None)
        fill(box, l->getBackGroundColor(), mul(op, l->getBackGroundColorOpacity()));
      image(box, l->getBackGroundImageFullPath(), l->getColor(), op);
    } else if (auto* iv = dynamic_cast<const ImageView*>(&n)) {
      image(box, iv->getFullPath(), n.getColor(), op);
    } else if (auto* b = dynamic_cast<const Button*>(&n)) {
      button(*b, xf, box, op);
    } else if (auto* bar = dynamic_cast<const LoadingBar*>(&n)) {
      image(box, bar->getFullPath(), n.getColor(), op, bar->getPercent() / 100.0,
            bar->getDirection() == LoadingBar::Direction::Right);
    } else if (auto* c = dynamic_cast<const CheckBox*>(&n)) {
      image(box, c->getBackFullPath(), n.getColor(), op);
      if (c->isSelected()) image(box, c->getCrossFullPath(), n.getColor(), op);
    } else if (auto* t = dynamic_cast<const Text*>(&n)) {
      const bool adapt = t->isIgnoreContentAdaptWithSize();
      text(t->getString(), t->getFontSize(), xf, n.getContentSize(), n.getAnchorPoint(), adapt,
           t->getTextHorizontalAlignment(), t->getTextVerticalAlignment(), !adapt, n.getColor(),
           op);
    } else if (auto* l = dynamic_cast<const Label*>(&n)) {
      label(*l, xf, op);
    } else if (auto* e = dynamic_cast<const EditBox*>(&n)) {
      editBox(*e, xf, box, op);
    } else if (dynamic_cast<const SkeletonAnimation*>(&n)) {
      // The indicator is centred on the anchor point and ignores the size of the content box.
      const Vec2 c = xf.at({n.getAnchorPoint().x * n.getContentSize().width,
                            n.getAnchorPoint().y * n.getContentSize().height});
      const double w = kSpinnerSize * std::abs(xf.sx), h = kSpinnerSize * std::abs(xf.sy);
      DrawStep s = makeStep(DrawStep::Kind::Spinner, {{c.x - w / 2, c.y - h / 2}, {w, h}}, n.getColor(), op);
      // The step changes only every 83 ms, so lists built within one interval can be equal: 500 ms
      // gives step 6, and 1000 ms is back at 0.
      s.step = static_cast<int>((nowMs_ / kSpinnerStepMs) % kSpinnerSteps);
      push(std::move(s));
    }
  }

  void button(const Button& b, const Xf& xf, const Rect& box, int op) {
    Color3B tint = b.getColor();
    // Without an image of its own for the state, the normal image shows it by its shade.
    if (!b.isEnabled() && b.getDisabledFullPath().empty())
      tint = {static_cast<uint8_t>(tint.r / 2), static_cast<uint8_t>(tint.g / 2),
              static_cast<uint8_t>(tint.b / 2)};
    else if (b.isHighlighted() && b.getPressedFullPath().empty())
      tint = {static_cast<uint8_t>(tint.r * 3 / 4), static_cast<uint8_t>(tint.g * 3 / 4),
              static_cast<uint8_t>(tint.b * 3 / 4)};
    image(box, b.shownImagePath(), tint, op);
    const auto& title = b.getTitleRenderer();
    // The title is placed as a child of the button but keeps its own colour, so the state's shade
    // does not reach it.
    if (title && title->isVisible())
      label(*title, xf.child({0, 0}, *title), mul(op, title->getOpacity()));
  }

  void editBox(const EditBox& e, const Xf& xf, const Rect& box, int op) {
    // A dark field, so that the default white text and the light grey placeholder read on it.
    fill(box, {48, 40, 36}, mul(op, 220));
    const bool own = dynamic_cast<const NewEditBox*>(&e) != nullptr;
    std::string shown = e.getText();
    Color3B color = e.getFontColor();
    double size = e.getFontSize();
    // Stars replace the text before the placeholder and the cursor bar are put in, so neither is
    // masked.
    if (!shown.empty() && e.getInputFlag() == EditBox::InputFlag::Password)
      shown = std::string(countCharacters(shown), '*');
    if (shown.empty() && !own) {
      shown = e.getPlaceHolder();
      color = e.getPlaceholderFontColor();
      size = e.getPlaceholderFontSize();
    }
    if (e.isEditing()) shown += "|";
    // The text keeps a small margin from the box's left and right edges.
    const double margin = 8;
    const Size s = e.getContentSize();
    Xf inset = xf;
    // The margin is in the node's own units and scales with it: a box 100 wide leaves 84 for the
    // text, and one under 16 leaves 0.
    inset.ox += xf.sx * margin;
    text(shown, size, inset, {std::max(0.0, s.width - 2 * margin), s.height}, {0, 0.5}, false,
         e.getTextHorizontalAlignment(), TextVAlignment::Center, false, color, op);
  }

  DrawList& out_;
  // One time for the whole walk keeps all indicators in step.
  int64_t nowMs_;
};

}  // namespace

DrawList buildDrawList(const Node& root, int64_t nowMs) {
  DrawList out;
  Builder b(out, nowMs);
  // The root's own position, scale and anchor apply too, starting from the identity transform at
  // full opacity.
  b.walk(root, Xf{}.child({0, 0}, root), 255);
  return out;
}

DrawList buildRunningSceneDrawList() {
  auto* d = Director::current();
  auto scene = d ? d->getRunningScene() : nullptr;
  if (!scene) return {};
  return buildDrawList(*scene, clock().steadyMs());
}

}  // namespace lk::render
