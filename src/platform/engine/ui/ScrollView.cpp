#include "platform/engine/ui/ScrollView.h"

namespace lk::engine {

std::shared_ptr<ScrollView> ScrollView::create() { return std::make_shared<ScrollView>(); }

void ScrollView::copyScrollProperties(ScrollView& to) const {
  copyLayoutProperties(to);
  to.direction_ = direction_;
  to.inner_ = inner_;
  to.bounce_ = bounce_;
}

Node::Ptr ScrollView::cloneSelf() const {
  auto v = std::make_shared<ScrollView>();
  copyScrollProperties(*v);
  return v;
}

}  // namespace lk::engine
