/*
 * Keeps the scene graph's tree: child lists with lazily restored drawing order, coordinate
 * conversion along the parent chain, lookup, and the enter, exit and cleanup walks. Adding funnels
 * through attach, which detaches the child from its old parent first and enters it when the new
 * parent is running. Removal takes the child off the list, runs exit and optional cleanup, then
 * passes it to the Director. Updates and actions also go through the current Director, while touch
 * listeners stay on the node.
 */
#include "platform/engine/Node.h"

#include <algorithm>

#include "platform/engine/Action.h"
#include "platform/engine/Director.h"
#include "platform/engine/EngineHooks.h"
#include "platform/engine/Touch.h"

namespace lk::engine {

namespace {
// Shared by all nodes and raised on each attach, so a child that is removed and added again moves
// behind its siblings of equal z-order.
uint64_t gArrival = 0;

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

Node::~Node() = default;

// Keeps the arrival number, so among equal z-orders the child falls back to its place by age.
void Node::setLocalZOrder(int z) {
  if (z == z_) return;
  z_ = z;
  if (auto p = getParent()) p->childOrderStale_ = true;
}

// Returns the live list, not a copy: an add or remove invalidates iterators into it, and a re-sort
// reorders it. Callers that run handlers therefore copy it first.
const std::vector<Node::Ptr>& Node::orderedChildren() const {
  if (childOrderStale_) {
    // Arrival numbers are unique, so the order is total and a plain sort is stable enough.
    std::sort(children_.begin(), children_.end(), [](const Ptr& a, const Ptr& b) {
      if (a->z_ != b->z_) return a->z_ < b->z_;
      return a->arrival_ < b->arrival_;
    });
    childOrderStale_ = false;
  }
  return children_;
}

bool Node::isVisibleInTree() const {
  if (!visible_) return false;
  for (auto p = getParent(); p; p = p->getParent())
    if (!p->visible_) return false;
  return true;
}

// Applies each node's position, scale and anchor on the way up to the root. With position (100,
// 50), anchor (0.5, 0.5), size 40x20 and scale 2, local (0, 0) becomes (100 - 2*20, 50 - 2*10) =
// (60, 30) in the parent's space.
Vec2 Node::convertToWorldSpace(Vec2 local) const {
  Vec2 p = local;
  const Node* n = this;
  Ptr hold;  // keeps each ancestor alive while it is looked at
  while (n) {
    p = {n->position_.x + n->scaleX_ * (p.x - n->anchor_.x * n->size_.width),
         n->position_.y + n->scaleY_ * (p.y - n->anchor_.y * n->size_.height)};
    hold = n->getParent();
    n = hold.get();
    if (n) {
      const Vec2 o = n->getChildrenOrigin();
      p = {p.x + o.x, p.y + o.y};
    }
  }
  return p;
}

// Undoes convertToWorldSpace from the root down, so the ancestors are collected first and walked
// in reverse. A zero scale on the node or an ancestor has no inverse and gives nullopt.
std::optional<Vec2> Node::convertToNodeSpace(Vec2 world) const {
  std::vector<Ptr> chain;
  for (auto p = getParent(); p; p = p->getParent()) chain.push_back(p);
  Vec2 p = world;
  auto step = [&p](const Node& n) -> bool {
    if (n.scaleX_ == 0 || n.scaleY_ == 0) return false;
    p = {(p.x - n.position_.x) / n.scaleX_ + n.anchor_.x * n.size_.width,
         (p.y - n.position_.y) / n.scaleY_ + n.anchor_.y * n.size_.height};
    return true;
  };
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!step(**it)) return std::nullopt;
    const Vec2 o = (*it)->getChildrenOrigin();
    p = {p.x - o.x, p.y - o.y};
  }
  if (!step(*this)) return std::nullopt;
  return p;
}

// Tests ancestors only; the node's own rectangle plays no part.
bool Node::isWorldPointUnclipped(Vec2 world) const {
  for (auto p = getParent(); p; p = p->getParent())
    if (p->clipsChildren() && !p->containsWorldPoint(world)) return false;
  return true;
}

Rect Node::getWorldBox() const {
  Vec2 a = convertToWorldSpace({0, 0});
  Vec2 b = convertToWorldSpace({size_.width, size_.height});
  // A negative scale swaps the corners, so the smaller and larger coordinates are picked per axis.
  // Without rotation, two opposite corners are enough.
  Vec2 lo{std::min(a.x, b.x), std::min(a.y, b.y)};
  return Rect{lo, Size{std::max(a.x, b.x) - lo.x, std::max(a.y, b.y) - lo.y}};
}

bool Node::containsWorldPoint(Vec2 world) const {
  auto p = convertToNodeSpace(world);
  if (!p) return false;
  return Rect{{0, 0}, size_}.contains(*p);
}

void Node::addChild(const Ptr& child) { attach(child, 0, -1, true); }
void Node::addChild(const Ptr& child, int z) { attach(child, z, -1, false); }
void Node::addChild(const Ptr& child, int z, int tag) { attach(child, z, tag, false); }

// A tag of -1 means none was given, and the child keeps its own.
void Node::attach(const Ptr& child, int z, int tag, bool keepZ) {
  if (!child) {
    logWithTrace("Node:addChild == nil");
    return;
  }
  if (child.get() == this) return;
  // Moves without cleanup, so the child's actions, update and listeners survive the change of
  // parent.
  if (auto old = child->getParent()) old->removeChild(child, false);
  child->parent_ = weak_from_this();
  if (!keepZ) child->z_ = z;
  if (tag != -1) child->tag_ = tag;
  child->arrival_ = ++gArrival;
  // The newest child comes last among its z-order; when no later z-order is present that is
  // the end, and the order stays sorted.
  if (!children_.empty() && children_.back()->z_ > child->z_) childOrderStale_ = true;
  children_.push_back(child);
  if (running_ && !child->running_) child->onEnter();
}

void Node::removeChild(const Ptr& child, bool cleanup) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  // `child` may refer to an element of children_ itself, so after the erase only this copy is
  // used.
  Ptr keep = *it;  // alive until the deferred phase
  children_.erase(it);
  // The parent link is still set during exit and cleanup, though the child is already off the
  // list.
  if (keep->running_) keep->onExit();
  if (cleanup) keep->cleanup();
  keep->parent_.reset();
  if (auto* d = Director::current()) d->retire(std::move(keep));
}

void Node::removeFromParent(bool cleanup) {
  if (auto p = getParent()) p->removeChild(shared_from_this(), cleanup);
}

void Node::removeAllChildren(bool cleanup) {
  auto old = orderedChildren();
  // Emptied before the handlers run, so a child added by an exit handler is not swept away.
  children_.clear();
  for (auto& c : old) {
    if (c->running_) c->onExit();
    if (cleanup) c->cleanup();
    c->parent_.reset();
    if (auto* d = Director::current()) d->retire(c);
  }
}

Node::Ptr Node::getChildByName(const std::string& name) const {
  for (auto& c : orderedChildren())
    if (c->name_ == name) return c;
  return nullptr;
}

Node::Ptr Node::getChildByTag(int tag) const {
  for (auto& c : orderedChildren())
    if (c->tag_ == tag) return c;
  return nullptr;
}

Node::Ptr Node::findChild(const std::string& name) const {
  for (const auto& c : orderedChildren()) {
    if (c->name_ == name) return c;
    // A match deep under an earlier sibling wins over a later direct child.
    if (auto hit = c->findChild(name)) return hit;
  }
  return nullptr;
}

// "a/b.c" looks up a, then b below it, then c; a missing step ends the walk with nullptr.
Node::Ptr Node::getChild(const std::string& path) {
  Ptr cur = shared_from_this();
  size_t i = 0;
  while (i < path.size()) {
    if (!isNameChar(path[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < path.size() && isNameChar(path[j])) ++j;
    cur = cur->getChildByName(path.substr(i, j - i));
    if (!cur) return nullptr;
    i = j;
  }
  return cur;
}

void Node::getChildrenByType(const std::string& type, std::vector<Ptr>* out) {
  if (!out) {
    logWithTrace("ERROR: getChildrenByType retNodes nil");
    return;
  }
  if (kind() == type) {
    setUserValue("_name", name_);
    out->push_back(shared_from_this());
  }
  auto kids = orderedChildren();
  for (auto& c : kids) c->getChildrenByType(type, out);
}

const std::any* Node::getUserValue(const std::string& key) const {
  auto it = user_.find(key);
  return it == user_.end() ? nullptr : &it->second;
}

void Node::onEnter() {
  // Set before the children are visited: a child added by a handler enters at once through attach,
  // and the loop below then skips it.
  running_ = true;
  auto kids = orderedChildren();  // an enter handler may change the children
  for (auto& c : kids)
    if (!c->running_ && c->getParent().get() == this) c->onEnter();
  if (eventHandler_) {
    // A copy, because the handler may replace or clear eventHandler_ while it runs.
    EventHandler h = eventHandler_;
    guardedCall([&] { h("enter"); });
  }
}

void Node::onExit() {
  auto kids = orderedChildren();
  for (auto& c : kids)
    if (c->running_) c->onExit();
  running_ = false;
  if (eventHandler_) {
    EventHandler h = eventHandler_;
    guardedCall([&] { h("exit"); });
  }
}

void Node::cleanup() {
  stopAllActions();
  unscheduleUpdate();
  // Internal listeners stay, as do the event handler and user values, so a node added again still
  // has them.
  std::erase_if(listeners_, [](const auto& l) { return !l->internal; });
  auto kids = orderedChildren();
  for (auto& c : kids) c->cleanup();
}

// An empty function has the same effect as unscheduleUpdate.
void Node::scheduleUpdate(UpdateFn fn) {
  update_ = std::move(fn);
  if (!update_) return;
  if (auto* d = Director::current()) d->addUpdateNode(shared_from_this());
}

// Only clears the function; runUpdate does nothing while it is empty.
void Node::unscheduleUpdate() { update_ = nullptr; }

void Node::runUpdate(double dt) {
  if (!update_) return;
  UpdateFn fn = update_;  // the update may unschedule itself
  guardedCall([&] { fn(dt); });
}

std::shared_ptr<Action> Node::runAction(std::shared_ptr<Action> action) {
  if (auto* d = Director::current()) d->getActionManager().add(action, shared_from_this());
  return action;
}

void Node::stopAction(const std::shared_ptr<Action>& action) {
  if (auto* d = Director::current()) d->getActionManager().remove(action);
}

void Node::stopAllActions() {
  if (auto* d = Director::current()) d->getActionManager().removeAllFor(*this);
}

size_t Node::getNumberOfRunningActions() const {
  if (auto* d = Director::current()) return d->getActionManager().countFor(*this);
  return 0;
}

void Node::addTouchListener(std::shared_ptr<TouchListener> listener) {
  if (!listener) return;
  // Weak, because the node owns the listener and a strong link back would keep both alive.
  listener->node = weak_from_this();
  listeners_.push_back(std::move(listener));
}

void Node::removeTouchListener(const std::shared_ptr<TouchListener>& listener) {
  std::erase(listeners_, listener);
}

Node::Ptr Node::clone() const {
  Ptr n = cloneSelf();
  n->name_ = name_;
  n->tag_ = tag_;
  n->z_ = z_;
  n->position_ = position_;
  n->anchor_ = anchor_;
  n->size_ = size_;
  n->scaleX_ = scaleX_;
  n->scaleY_ = scaleY_;
  n->opacity_ = opacity_;
  n->color_ = color_;
  n->visible_ = visible_;
  // addChild keeps the z-order just copied, and going in drawing order gives fresh arrival numbers
  // that preserve ties. The copy is not running, so no enter events fire.
  for (const auto& c : orderedChildren()) n->addChild(c->clone());
  return n;
}

std::shared_ptr<Scene> Scene::create() { return std::make_shared<Scene>(); }

std::shared_ptr<Layer> Layer::create() {
  auto l = std::make_shared<Layer>();
  // Without a Director the layer keeps the default size.
  if (auto* d = Director::current()) l->setContentSize(d->getVisibleSize());
  return l;
}

}  // namespace lk::engine
