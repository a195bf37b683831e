/*
 * Recognises its own layers by two user values on the direct children of the running scene, so the
 * scene itself holds all the state and the object has no fields. `Show` sweeps the marked
 * children, keeps a match or makes and marks a new layer, and `Get` and `Clear` find layers by the
 * same marks. Without a running scene all three leave everything as it is.
 */
#include "launcherkit/base/BottomLayer.h"

#include "platform/Host.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"

namespace lk {

using engine::Node;

namespace {

// A node without the mark gives an empty optional, which compares unequal to true, so foreign
// nodes fail the test.
bool isBottomLayer(const Node::Ptr& n) { return n->userValue<bool>(BottomLayer::kMark) == true; }

std::string classOf(const Node::Ptr& n) {
  return n->userValue<std::string>(BottomLayer::kClass).value_or("");
}

}  // namespace

void BottomLayer::registerModule() {
  if (modules().canLoad(kModule)) return;
  // The module returns the class; the package main makes the instance from it.
  modules().registerLoader(kModule, [](const std::string&) -> std::any {
    return std::function<std::shared_ptr<BottomLayer>()>(
        [] { return std::make_shared<BottomLayer>(); });
  });
}

std::shared_ptr<BottomLayer> BottomLayer::global() { return env().get<BottomLayer>(kGlobal); }

Node::Ptr BottomLayer::Show(const std::optional<ScreenClass>& layerClass) {
  auto scene = host().director.getRunningScene();
  if (!scene) return nullptr;
  Node::Ptr result;
  // A copy of the child list, because `removeFromParent` below changes the scene's own list during
  // the loop.
  const auto children = scene->getChildren();
  for (const auto& child : children) {
    if (!isBottomLayer(child)) continue;
    if (layerClass && classOf(child) == layerClass->name)
      result = child;
    else
      child->removeFromParent();
  }
  if (!result && layerClass) {
    result = layerClass->create ? layerClass->create() : nullptr;
    // The other bottom layers are already gone at this point, so a failed create leaves the scene
    // without one.
    if (!result) {
      print("BottomLayer:Show cannot make a ", layerClass->name);
      return nullptr;
    }
    result->setUserValue(kMark, true);
    result->setUserValue(kClass, layerClass->name);
    result->setLocalZOrder(0);
    scene->addChild(result);
  }
  if (result) result->setVisible(true);
  return result;
}

Node::Ptr BottomLayer::Get(const std::string& className) const {
  auto scene = host().director.getRunningScene();
  if (!scene) return nullptr;
  for (const auto& child : scene->getChildren())
    if (isBottomLayer(child) && classOf(child) == className) return child;
  return nullptr;
}

void BottomLayer::Clear() {
  auto scene = host().director.getRunningScene();
  if (!scene) return;
  const auto children = scene->getChildren();
  for (const auto& child : children)
    if (isBottomLayer(child)) child->removeFromParent();
}

}  // namespace lk
