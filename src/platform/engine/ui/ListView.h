#pragma once
// The list view: a scroll view whose items are laid out one after another, from the top
// (vertical) or from the left (horizontal), with a margin between them. The items are the
// children of the list, in child order; every change of the items lays them out again at
// once, and the inner container grows to hold them (never smaller than the view).
#include <memory>
#include <vector>

#include "platform/engine/ui/ScrollView.h"

namespace lk::engine {

class ListView : public ScrollView {
 public:
  static std::shared_ptr<ListView> create();
  std::string kind() const override { return "ListView"; }

  void pushBackCustomItem(const Node::Ptr& item);
  void removeItem(size_t index);
  void removeLastItem();
  void removeAllItems();
  std::vector<Node::Ptr> getItems() const;
  Node::Ptr getItem(size_t index) const;
  // The position of the item, or -1 when it is not an item of this list.
  long getIndex(const Node::Ptr& item) const;
  void setItemsMargin(double m);
  double getItemsMargin() const { return margin_; }
  // Places every item; runs after each change of the items.
  void doLayout();

 protected:
  Ptr cloneSelf() const override;

 private:
  double margin_ = 0;
};

}  // namespace lk::engine
