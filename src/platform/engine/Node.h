#pragma once
// A node of the scene graph.
//
// Ownership: a parent holds its children; the Director holds the running scene. Everyone
// else keeps a `std::weak_ptr<Node>` and checks it after every co_await. Children are kept in
// z-order, ties in the order they were added. Nodes are always made with `std::make_shared`
// (every `create()` does), because a child refers to its parent through a weak handle.
//
// Geometry: `position` is where the node's anchor point lies in its parent's space; the
// anchor is a fraction of the content size ((0, 0) the bottom-left corner, (0.5, 0.5) the
// middle); scale multiplies around the anchor. There is no rotation.
//
// Node events: "enter" when the node becomes part of the running scene, "exit" when it
// leaves it; subclasses override `onEnter`/`onExit` (calling the base), and anyone may add
// a handler with `setEventHandler`. Removing a node with cleanup (the default) also stops
// its actions, its per-frame update and the touch listeners others bound to it.
//
// Tree changes during a walk: every walk the engine makes over the tree (enter and exit
// events, per-frame updates, touch dispatch) goes over a copy of the child list and skips a
// child that has left in the meantime, so handlers may add and remove nodes freely. A node
// that is removed is detached at once, but the Director keeps it alive until the deferred
// phase of the frame, so code that still runs on it in this frame finds it intact.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Types.h"

namespace lk::engine {

class Action;
class TouchListener;

class Node : public std::enable_shared_from_this<Node> {
 public:
  using Ptr = std::shared_ptr<Node>;
  using WeakPtr = std::weak_ptr<Node>;
  using EventHandler = std::function<void(const std::string& event)>;
  using UpdateFn = std::function<void(double dt)>;

  Node() = default;
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  static Ptr create() { return std::make_shared<Node>(); }

  // The name of the node's class ("Node", "Scene", "Button", ...): the scene dump shows it
  // and `getChildrenByType` compares it.
  virtual std::string kind() const { return "Node"; }
  // What the node shows, in a few words, for the scene dump: texts, percentages, images.
  virtual std::string describe() const { return {}; }

  const std::string& getName() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  int getTag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  int getLocalZOrder() const { return z_; }
  void setLocalZOrder(int z);

  Vec2 getPosition() const { return position_; }
  double getPositionX() const { return position_.x; }
  double getPositionY() const { return position_.y; }
  void setPosition(Vec2 p) { position_ = p; }
  void setPosition(double x, double y) { position_ = {x, y}; }
  void setPositionX(double x) { position_.x = x; }
  void setPositionY(double y) { position_.y = y; }
  Vec2 getAnchorPoint() const { return anchor_; }
  void setAnchorPoint(Vec2 a) { anchor_ = a; }
  const Size& getContentSize() const { return size_; }
  virtual void setContentSize(Size s) { size_ = s; }
  double getScaleX() const { return scaleX_; }
  double getScaleY() const { return scaleY_; }
  // The horizontal scale; the two agree unless one was set alone.
  double getScale() const { return scaleX_; }
  void setScale(double s) { scaleX_ = scaleY_ = s; }
  void setScale(double sx, double sy) { scaleX_ = sx, scaleY_ = sy; }
  void setScaleX(double s) { scaleX_ = s; }
  void setScaleY(double s) { scaleY_ = s; }
  int getOpacity() const { return opacity_; }
  void setOpacity(int o) { opacity_ = o < 0 ? 0 : (o > 255 ? 255 : o); }
  Color3B getColor() const { return color_; }
  void setColor(Color3B c) { color_ = c; }
  bool isVisible() const { return visible_; }
  void setVisible(bool v) { visible_ = v; }
  // Visible itself and every ancestor visible: what a person can see.
  bool isVisibleInTree() const;

  // Where the children's origin lies in this node's space: (0, 0), except in scroll views,
  // whose children lie on the scrolled inner area.
  virtual Vec2 getChildrenOrigin() const { return {}; }
  // True when the node shows its children only inside its own rectangle (clipping panels and
  // scroll views); a touch outside that rectangle reaches none of them.
  virtual bool clipsChildren() const { return false; }
  // False when a clipping ancestor cuts the screen point away from this node.
  bool isWorldPointUnclipped(Vec2 world) const;

  // Local coordinates (0,0 the bottom-left corner of the content) to the screen and back.
  Vec2 convertToWorldSpace(Vec2 local) const;
  std::optional<Vec2> convertToNodeSpace(Vec2 world) const;
  // The content rectangle on the screen.
  Rect getWorldBox() const;
  // True when the screen point lies on the node's content rectangle.
  bool containsWorldPoint(Vec2 world) const;

  // The guarded add: without a child it logs "Node:addChild == nil" and the stack trace and
  // adds nothing. The child keeps its own z-order unless one is given.
  void addChild(const Ptr& child);
  void addChild(const Ptr& child, int z);
  void addChild(const Ptr& child, int z, int tag);
  void removeChild(const Ptr& child, bool cleanup = true);
  void removeFromParent(bool cleanup = true);
  void removeAllChildren(bool cleanup = true);
  Ptr getParent() const { return parent_.lock(); }
  // In drawing order: by z-order, then by order of arrival.
  const std::vector<Ptr>& getChildren() const { return orderedChildren(); }
  size_t getChildrenCount() const { return children_.size(); }
  Ptr getChildByName(const std::string& name) const;
  Ptr getChildByTag(int tag) const;

  // The first descendant named `name`, depth-first in pre-order; never the node itself.
  Ptr findChild(const std::string& name) const;
  // Follows a path of names child by child; names are runs of ASCII letters, digits and
  // underscores, and every other character only separates them. No name: the node itself.
  Ptr getChild(const std::string& path);
  // Appends every node of the subtree (this one first, pre-order) whose kind is `type` and
  // writes the user value "_name" on each. Without a list it logs an error and the trace.
  void getChildrenByType(const std::string& type, std::vector<Ptr>* out);

  template <class T>
  std::shared_ptr<T> findChildAs(const std::string& name) const {
    return std::dynamic_pointer_cast<T>(findChild(name));
  }
  template <class T>
  std::shared_ptr<T> getChildAs(const std::string& path) {
    return std::dynamic_pointer_cast<T>(getChild(path));
  }

  // Values that code keeps on a node (the translator's recorded texts, a click time, the
  // bottom-layer mark). They are not copied by `clone`.
  void setUserValue(const std::string& key, std::any value) { user_[key] = std::move(value); }
  const std::any* getUserValue(const std::string& key) const;
  template <class T>
  std::optional<T> userValue(const std::string& key) const {
    const std::any* v = getUserValue(key);
    if (!v) return std::nullopt;
    if (const T* p = std::any_cast<T>(v)) return *p;
    return std::nullopt;
  }
  bool hasUserValue(const std::string& key) const { return user_.count(key) != 0; }
  void eraseUserValue(const std::string& key) { user_.erase(key); }

  void setEventHandler(EventHandler h) { eventHandler_ = std::move(h); }
  bool isRunning() const { return running_; }
  virtual void onEnter();
  virtual void onExit();
  // Stops the node's actions and per-frame update and drops the touch listeners bound to it
  // from outside, for the whole subtree. Runs when a node is removed with cleanup.
  virtual void cleanup();

  // A function called once per frame, in the scheduler phase, while the node is running.
  void scheduleUpdate(UpdateFn fn);
  void unscheduleUpdate();
  bool isUpdateScheduled() const { return static_cast<bool>(update_); }
  // Called by the Director.
  void runUpdate(double dt);

  // Runs a timed action on this node (see Action.h); returns it so it can be stopped.
  std::shared_ptr<Action> runAction(std::shared_ptr<Action> action);
  void stopAction(const std::shared_ptr<Action>& action);
  void stopAllActions();
  size_t getNumberOfRunningActions() const;

  // Touch listeners bound to this node: they take part in dispatch with the node's place in
  // the drawing order while the node is running and visible (Touch.h).
  void addTouchListener(std::shared_ptr<TouchListener> listener);
  void removeTouchListener(const std::shared_ptr<TouchListener>& listener);
  const std::vector<std::shared_ptr<TouchListener>>& getTouchListeners() const {
    return listeners_;
  }

  // A deep copy of the node and its subtree: kinds, properties, names and children; not
  // handlers, listeners, actions or user values.
  Ptr clone() const;

 protected:
  // A new node of the same class carrying this node's class-specific properties; subclasses
  // override it and copy their own fields (the base properties are copied by `clone`).
  virtual Ptr cloneSelf() const { return create(); }
  // The children sorted into drawing order. An add that belongs at the end (the usual case)
  // is appended in order; any other add or a z-order change only marks the order stale, and
  // the next look sorts once, so building n siblings costs n log n whatever their z-orders.
  const std::vector<Ptr>& orderedChildren() const;

 private:
  void attach(const Ptr& child, int z, int tag, bool keepZ);

  std::string name_;
  int tag_ = -1;
  int z_ = 0;
  uint64_t arrival_ = 0;
  Vec2 position_;
  Vec2 anchor_;
  Size size_;
  double scaleX_ = 1;
  double scaleY_ = 1;
  int opacity_ = 255;
  Color3B color_;
  bool visible_ = true;
  bool running_ = false;
  WeakPtr parent_;
  mutable std::vector<Ptr> children_;
  mutable bool childOrderStale_ = false;
  EventHandler eventHandler_;
  UpdateFn update_;
  std::vector<std::shared_ptr<TouchListener>> listeners_;
  std::map<std::string, std::any> user_;
};

class Scene : public Node {
 public:
  static std::shared_ptr<Scene> create();
  std::string kind() const override { return "Scene"; }

 protected:
  Ptr cloneSelf() const override { return create(); }
};

// A plain full-screen layer: content size of the visible area, anchor at its corner.
class Layer : public Node {
 public:
  static std::shared_ptr<Layer> create();
  std::string kind() const override { return "Layer"; }

 protected:
  Ptr cloneSelf() const override { return std::make_shared<Layer>(); }
};

}  // namespace lk::engine
