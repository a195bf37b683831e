#include "platform/engine/Node.h"

#include <algorithm>

namespace lk::engine {

namespace {
uint64_t gArrival = 0;
}

Node::~Node() {
  for (auto& c : children_) c->parent_ = nullptr;
}

void Node::setLocalZOrder(int z) {
  z_ = z;
  if (parent_) parent_->sortChildren();
}

void Node::sortChildren() {
  std::stable_sort(children_.begin(), children_.end(), [](const Ptr& a, const Ptr& b) {
    if (a->z_ != b->z_) return a->z_ < b->z_;
    return a->arrival_ < b->arrival_;
  });
}

void Node::addChild(const Ptr& child, int z, int tag) {
  if (!child || child.get() == this) return;
  if (child->parent_) child->removeFromParent();
  child->parent_ = this;
  child->z_ = z;
  if (tag != -1) child->tag_ = tag;
  child->arrival_ = ++gArrival;
  children_.push_back(child);
  sortChildren();
  if (running_) child->onEnter();
}

void Node::removeChild(const Ptr& child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  Ptr keep = *it;  // alive until its exit handler has run
  children_.erase(it);
  if (keep->running_) keep->onExit();
  keep->parent_ = nullptr;
}

void Node::removeFromParent() {
  if (parent_) parent_->removeChild(shared_from_this());
}

void Node::removeAllChildren() {
  auto old = std::move(children_);
  children_.clear();
  for (auto& c : old) {
    if (c->running_) c->onExit();
    c->parent_ = nullptr;
  }
}

Node::Ptr Node::getChildByName(const std::string& name) const {
  for (auto& c : children_)
    if (c->name_ == name) return c;
  return nullptr;
}

Node::Ptr Node::getChildByTag(int tag) const {
  for (auto& c : children_)
    if (c->tag_ == tag) return c;
  return nullptr;
}

void Node::onEnter() {
  running_ = true;
  if (eventHandler_) eventHandler_("enter");
  auto kids = children_;  // a handler may change the children
  for (auto& c : kids)
    if (!c->running_ && c->parent_ == this) c->onEnter();
}

void Node::onExit() {
  auto kids = children_;
  for (auto& c : kids)
    if (c->running_) c->onExit();
  running_ = false;
  if (eventHandler_) eventHandler_("exit");
}

}  // namespace lk::engine
