/*
 * Clones a template node into grid items and computes their places from the template's size.
 * Adding an item only parks it far outside the view; the caller runs doLayout after a batch to
 * place all items and resize the inner container. The template's width and height are stored apart
 * from the template, so layout keeps working once it has been released.
 */
#include "platform/engine/ui/GridView.h"

#include <cmath>

#include "platform/engine/EngineHooks.h"

namespace lk::engine {

std::shared_ptr<GridView> GridView::create() {
  auto v = std::make_shared<GridView>();
  v->setTouchEnabled(true);
  return v;
}

void GridView::setItemModel(const Node::Ptr& model) {
  if (model_) {
    log("warning: model is exsit");
    model_.reset();
  }
  if (!model) return;
  model_ = model;
  model_w_ = model->getContentSize().width;
  model_h_ = model->getContentSize().height;
  // getPosByIndex returns top-left corners, so the template must be anchored there, and scale 1
  // keeps its drawn size equal to the size stored above.
  model->setAnchorPoint({0, 1});
  model->setScale(1);
}

Node::Ptr GridView::pushBackDefaultItem() {
  if (!model_) {
    log("GridView:pushBackDefaultItem without an item model");
    return nullptr;
  }
  Node::Ptr item = model_->clone();
  const auto& kids = getChildren();
  // Reusing the last child's z-order keeps the new item last in child order, which is the layout
  // order.
  addChild(item, kids.empty() ? 0 : kids.back()->getLocalZOrder());
  item->setPosition(20000, 20000);
  return item;
}

int GridView::perLine(Direction direction) const {
  const Size view = getContentSize();
  // A view 320 wide with a template 100 wide gives 3 per row.
  const double k = direction == Direction::Vertical ? std::floor(view.width / model_w_)
                                                    : std::floor(view.height / model_h_);
  // A template size of 0 makes the division infinite or NaN, which must be caught before the cast
  // to int.
  if (!std::isfinite(k) || k < 1) {
    log("GridView: no item fits across the view, one item per line");
    return 1;
  }
  return static_cast<int>(k);
}

Vec2 GridView::getPosByIndex(int index, int count, Direction direction) const {
  const Size view = getContentSize();
  const int k = perLine(direction);
  // Rounds up: 7 items at 3 per line give 6 / 3 + 1 = 3 lines.
  const int lines = count <= 0 ? 0 : (count - 1) / k + 1;
  const int line = (index - 1) / k;
  const int place = (index - 1) % k;
  if (direction == Direction::Vertical) {
    const double total = lines * model_h_;
    // Content shorter than the view hangs from the view's top. With 7 items of 100 by 50, 3 per
    // row and a view 200 high, the total is 150, so top is 200 and item 5 lands at (100, 150).
    const double top = total >= view.height ? total : view.height;
    return {place * model_w_, top - line * model_h_};
  }
  return {line * model_w_, view.height - place * model_h_};
}

void GridView::doLayout() {
  const auto items = getChildren();
  const int n = static_cast<int>(items.size());
  const Direction dir =
      getDirection() == Direction::Vertical ? Direction::Vertical : Direction::Horizontal;
  for (int i = 1; i <= n; ++i)
    items[static_cast<size_t>(i - 1)]->setPosition(getPosByIndex(i, n, dir));
  const Size view = getContentSize();
  // An empty grid skips perLine, which could log a warning for a template size still at 0.
  const int k = n > 0 ? perLine(dir) : 1;
  const int lines = n <= 0 ? 0 : (n - 1) / k + 1;
  if (dir == Direction::Vertical)
    setInnerContainerSize({view.width, lines * model_h_});
  else
    setInnerContainerSize({lines * model_w_, view.height});
}

void GridView::onExit() {
  ScrollView::onExit();
  model_.reset();
}

Node::Ptr GridView::cloneSelf() const {
  auto g = std::make_shared<GridView>();
  copyScrollProperties(*g);
  // The sizes are copied without the template, so a clone can lay out items but needs setItemModel
  // before pushBackDefaultItem.
  g->model_w_ = model_w_;
  g->model_h_ = model_h_;
  return g;
}

}  // namespace lk::engine
