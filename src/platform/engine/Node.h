#pragma once
// A node of the scene graph.
//
// Ownership: a parent holds its children; the Director holds the running scene. Everyone
// else keeps a `std::weak_ptr<Node>` (or a NodeRef) and checks it after every co_await.
// Children are kept in z-order, ties in the order they were added.
//
// Node events: "enter" when the node becomes part of the running scene, "exit" when it
// leaves it; handlers registered with `setEventHandler` receive the event name.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lk::engine {

class Node : public std::enable_shared_from_this<Node> {
 public:
  using Ptr = std::shared_ptr<Node>;
  using EventHandler = std::function<void(const std::string& event)>;

  Node() = default;
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  static Ptr create() { return std::make_shared<Node>(); }

  // What kind of node this is, for the scene dump ("Node", "Scene", "Button", ...).
  virtual std::string kind() const { return "Node"; }

  const std::string& getName() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  int getTag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  int getLocalZOrder() const { return z_; }
  void setLocalZOrder(int z);
  bool isVisible() const { return visible_; }
  void setVisible(bool v) { visible_ = v; }
  bool isRunning() const { return running_; }

  void addChild(const Ptr& child, int z = 0, int tag = -1);
  void removeChild(const Ptr& child);
  void removeFromParent();
  void removeAllChildren();
  Node* getParent() const { return parent_; }
  const std::vector<Ptr>& getChildren() const { return children_; }
  size_t getChildrenCount() const { return children_.size(); }
  Ptr getChildByName(const std::string& name) const;
  Ptr getChildByTag(int tag) const;

  void setEventHandler(EventHandler h) { eventHandler_ = std::move(h); }

  // Called by the Director and by addChild/removeChild; subclasses extend, then call these.
  virtual void onEnter();
  virtual void onExit();

 protected:
  void sortChildren();

 private:
  std::string name_;
  int tag_ = -1;
  int z_ = 0;
  uint64_t arrival_ = 0;
  bool visible_ = true;
  bool running_ = false;
  Node* parent_ = nullptr;  // non-owning; cleared when the parent drops the child
  std::vector<Ptr> children_;
  EventHandler eventHandler_;
};

class Scene : public Node {
 public:
  static std::shared_ptr<Scene> create() { return std::make_shared<Scene>(); }
  std::string kind() const override { return "Scene"; }
};

}  // namespace lk::engine
