#pragma once
// The manager of bottom layers: the full-screen screens that lie at the bottom of the running
// scene, one at a time (the language chooser, then the login screen).
//
// A bottom layer is a direct child of the running scene that `Show` made, marked with the
// node values "__is_bottom_layer" (true) and "__class" (the name of its screen class). Only
// such nodes are touched: message boxes, the waiting overlay and popups never are.
//
// Module `launcherkit.src.base.BottomLayer`; the package main makes the one instance, the
// global `BottomLayer`.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/Node.h"

namespace lk {

// A screen class as `Show` needs it: a name that tells its layers apart, and how to make one
// with no arguments (nullptr when it cannot be made).
struct ScreenClass {
  std::string name;
  std::function<engine::Node::Ptr()> create;
};

class BottomLayer {
 public:
  static constexpr const char* kModule = "launcherkit.src.base.BottomLayer";
  static constexpr const char* kGlobal = "BottomLayer";
  static constexpr const char* kMark = "__is_bottom_layer";
  static constexpr const char* kClass = "__class";

  static void registerModule();
  static std::shared_ptr<BottomLayer> global();

  // Makes the layer of that class the only bottom layer and returns it, made visible: an
  // existing one is kept (the last in child order when several are), every other bottom layer
  // is removed; without one a new layer is made, marked and added at z-order 0. Without a
  // class every bottom layer is removed and nothing is returned.
  engine::Node::Ptr Show(const std::optional<ScreenClass>& layerClass);
  // The first bottom layer of that class, or nothing.
  engine::Node::Ptr Get(const std::string& className) const;
  void Clear();

  template <class T>
  std::shared_ptr<T> Show() {
    return std::dynamic_pointer_cast<T>(Show(T::screenClass()));
  }
  template <class T>
  std::shared_ptr<T> Get() const {
    return std::dynamic_pointer_cast<T>(Get(T::screenClass().name));
  }
};

}  // namespace lk
