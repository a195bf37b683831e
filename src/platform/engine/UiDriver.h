#pragma once
// A driver that works the running scene as a person would: taps on named nodes, presses,
// moves and releases, typing into edit boxes, and time passing frame by frame.
//
// Touches are not delivered at the call: they are queued and delivered in the input phase of
// the next frame, which the driver then runs, so everything a touch starts happens inside
// real frames, in the host loop's order. A touch lands where the node is on the screen, on
// whatever is top-most there: a tap on a button under the waiting overlay reaches the
// overlay, not the button.
//
// Paths name nodes from the running scene: names separated by "/", each looked up among the
// descendants of the node before it (`findChild`), e.g. "bg/_lang_btn_ok".
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Node.h"

namespace lk::engine {

class UiDriver {
 public:
  // Becomes the input phase of the host's loop until destroyed.
  UiDriver();
  ~UiDriver();
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  Node::Ptr find(const std::string& path) const;
  // The centre of the node on the screen.
  static Vec2 centreOf(const Node& node);

  // Press in one frame, release in the next. False when the path names no node.
  bool tap(const std::string& path);
  void tap(const Node::Ptr& node);
  void tapAt(Vec2 point);
  // The single steps of a touch; each runs one frame.
  bool press(const std::string& path);
  void press(const Node::Ptr& node);
  void pressAt(Vec2 point);
  void moveTo(Vec2 point);
  // Moves the touch well outside the node it began on.
  void moveOff();
  void release();
  void cancel();
  // Taps the edit box, types `text` and finishes editing. False when there is no such edit
  // box or the tap did not reach it (something above it took the touch).
  bool type(const std::string& path, const std::string& text);

  void frames(int n);
  // Frames for `secs` seconds at 60 frames per second.
  void seconds(double secs);

 private:
  void queue(std::function<void()> event);
  void drain();
  std::vector<std::function<void()>> pending_;
  Vec2 point_;
  Rect pressedBox_;
  int touchId_ = 0;
};

}  // namespace lk::engine
