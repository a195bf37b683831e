#pragma once
// A grid of items cloned from one template node, on a scroll view.
//
// Items are the grid's children, in child order, all of the template's size, laid out
// without spacing: row by row from the top-left corner for a vertical grid, column by column
// for any other direction. `setItemModel` keeps the template alive although it is in no
// scene, until it is replaced or cleared or the grid leaves the stage; the template's size
// stays known after that, so `doLayout` still works, while `pushBackDefaultItem` needs a new
// template.
//
// Where no item fits across the view (a template wider than a vertical grid, higher than a
// horizontal one, or of size 0), the grid logs it and lays one item per row or column.
#include <memory>

#include "platform/engine/ui/ScrollView.h"

namespace lk::engine {

class GridView : public ScrollView {
 public:
  static std::shared_ptr<GridView> create();
  std::string kind() const override { return "GridView"; }

  void setItemModel(const Node::Ptr& model);
  const Node::Ptr& getItemModel() const { return model_; }
  double getModelWidth() const { return model_w_; }
  double getModelHeight() const { return model_h_; }
  // A clone of the template, added as the last item, out of sight at (20000, 20000) until the
  // next layout. Without a template it logs that and adds nothing.
  Node::Ptr pushBackDefaultItem();
  void doLayout();
  // Top-left corner of the item at the 1-based `index` among `count` items.
  Vec2 getPosByIndex(int index, int count, Direction direction) const;

  void onExit() override;

 protected:
  Ptr cloneSelf() const override;

 private:
  // Items per row (vertical) or per column (otherwise); at least 1.
  int perLine(Direction direction) const;
  Node::Ptr model_;
  double model_w_ = 0;
  double model_h_ = 0;
};

}  // namespace lk::engine
