/*
 * Stacks items along one axis and sizes the inner container to fit them. The child list is the
 * only record of the items, and each method that changes it or the margin ends in doLayout.
 * Resizing an item or the view from outside does not trigger that, so the caller must then run
 * doLayout itself.
 */
#include "platform/engine/ui/ListView.h"

#include <algorithm>

namespace lk::engine {

std::shared_ptr<ListView> ListView::create() {
  auto v = std::make_shared<ListView>();
  v->setTouchEnabled(true);
  return v;
}

std::vector<Node::Ptr> ListView::getItems() const { return getChildren(); }

void ListView::pushBackCustomItem(const Node::Ptr& item) {
  if (!item) return;
  // Items keep the order they were pushed in: a later item never sorts before an earlier one.
  const auto& kids = getChildren();
  addChild(item, kids.empty() ? 0 : kids.back()->getLocalZOrder());
  doLayout();
}

void ListView::removeItem(size_t index) {
  // getItems returns a copy, which keeps the item alive while it is being removed.
  auto items = getItems();
  if (index >= items.size()) return;
  removeChild(items[index]);
  doLayout();
}

void ListView::removeLastItem() {
  auto n = getItems().size();
  // The count is unsigned, so subtracting 1 from an empty list's 0 would wrap round to a huge
  // index.
  if (n) removeItem(n - 1);
}

void ListView::removeAllItems() {
  removeAllChildren();
  doLayout();
}

Node::Ptr ListView::getItem(size_t index) const {
  auto items = getItems();
  return index < items.size() ? items[index] : nullptr;
}

long ListView::getIndex(const Node::Ptr& item) const {
  auto items = getItems();
  // Compares pointers, so an equal-looking clone is not found.
  auto it = std::find(items.begin(), items.end(), item);
  return it == items.end() ? -1 : static_cast<long>(it - items.begin());
}

void ListView::setItemsMargin(double m) {
  margin_ = m;
  doLayout();
}

void ListView::doLayout() {
  const auto items = getItems();
  const Size view = getContentSize();
  // Any direction other than Horizontal is laid out vertically.
  const bool horizontal = getDirection() == Direction::Horizontal;
  double total = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const Size s = items[i]->getContentSize();
    total += (horizontal ? s.width * items[i]->getScaleX() : s.height * items[i]->getScaleY());
    // The margin goes between items only: three items 50 high with a margin of 10 total 170.
    if (i + 1 < items.size()) total += margin_;
  }
  // Taking the larger value keeps a short list at the view's size, so its items still start at the
  // top edge.
  const Size inner =
      horizontal ? Size{std::max(view.width, total), view.height} : Size{view.width, std::max(view.height, total)};
  setInnerContainerSize(inner);
  // Items start at the top (vertical) or the left (horizontal) edge of the inner container.
  double offset = 0;
  for (const auto& item : items) {
    const Size s = item->getContentSize();
    const double w = s.width * item->getScaleX();
    const double h = s.height * item->getScaleY();
    const Vec2 a = item->getAnchorPoint();
    if (horizontal) {
      item->setPosition(offset + a.x * w, a.y * h);
      offset += w + margin_;
    } else {
      // The y axis points up, so offsets are taken from the top, and the anchor term turns the
      // item's top edge into its position. In a container 200 high with items 50 high, anchor 0.5
      // and margin 10, the first sits at 200 - 0 - 25 = 175 and the second at 200 - 60 - 25 = 115.
      item->setPosition(a.x * w, inner.height - offset - (1 - a.y) * h);
      offset += h + margin_;
    }
  }
}

Node::Ptr ListView::cloneSelf() const {
  auto v = std::make_shared<ListView>();
  copyScrollProperties(*v);
  // Assigned directly, since setItemsMargin would run a layout on a list that has no items yet.
  v->margin_ = margin_;
  return v;
}

}  // namespace lk::engine
