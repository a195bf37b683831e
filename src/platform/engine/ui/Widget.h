#pragma once
// The base of the UI widgets: touch handling with press state, enabled state, callbacks.
//
// A widget with touch enabled claims a touch that begins on its content rectangle while it
// is visible (with all its ancestors) and enabled, and swallows it unless told otherwise.
// Its touch callback then hears, like the launcher's widgets:
//   Began     when the touch begins on it (the widget is highlighted);
//   Moved     on every move, on or off it (highlighted while the touch is on it);
//   Ended     when the touch ends while on it (then the click callback runs);
//   Canceled  when it ends off it, or the touch is cancelled.
// A touch that a widget inside a scroll view claimed is also shown to that scroll view, which
// takes it over once it becomes a drag: the widget is then no longer highlighted, so its
// release ends in Canceled and no click.
//
// Widgets that show an image (ImageView, Button, LoadingBar, CheckBox) take the image's size
// in pixels as their content size until a size is set on them.
//
// Widgets are made with their `create()` functions, never on the stack: a widget's own touch
// listener reaches it through a weak handle.
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Node.h"
#include "platform/engine/Touch.h"

namespace lk::engine {

enum class TouchEventType { Began = 0, Moved = 1, Ended = 2, Canceled = 3 };
const char* touchEventName(TouchEventType t);

// Where a widget's image comes from: a file of its own, or a frame of a sprite sheet.
enum class TextureResType { Local = 0, Plist = 1 };

// A widget's record of one of its images: the kind (0 file, 1 sheet frame), the file path as
// given (empty when the widget has no such image) and the sheet that holds the frame.
struct ResourceData {
  int type = 0;
  std::string file;
  std::string plist;
  friend bool operator==(const ResourceData&, const ResourceData&) = default;
};

enum class TextHAlignment { Left, Center, Right };
enum class TextVAlignment { Top, Center, Bottom };

class Widget : public Node {
 public:
  using TouchCallback = std::function<void(const Node::Ptr& sender, TouchEventType type)>;
  using ClickCallback = std::function<void(const Node::Ptr& sender)>;

  Widget();
  std::string kind() const override { return "Widget"; }

  void setTouchEnabled(bool enabled);
  bool isTouchEnabled() const { return touchEnabled_; }
  void setSwallowTouches(bool swallow);
  bool isSwallowTouches() const { return swallow_; }
  virtual void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }
  bool isHighlighted() const { return highlighted_; }

  // Replaces the touch callback (nothing removes it).
  void addTouchEventListener(TouchCallback cb) { touchCallback_ = std::move(cb); }
  void addClickEventListener(ClickCallback cb) { clickCallback_ = std::move(cb); }
  bool hasTouchEventListener() const { return static_cast<bool>(touchCallback_); }

  // True when the screen point lies on the widget.
  virtual bool hitTest(Vec2 world) const { return containsWorldPoint(world); }

  // A size of its own: from now on the widget keeps it whatever image it shows.
  void setContentSize(Size s) override;
  // Ends the highlight of a touch that a scroll view took over for dragging.
  void loseTouchToDrag() { highlighted_ = false; }

 protected:
  // A widget's image, recorded and resolved through the texture or sprite-frame cache.
  // Returns the full path of a file image ("" when not found), or "" for a sheet frame.
  static std::string loadImage(ResourceData& slot, const std::string& file, TextureResType type);

  virtual void pushDownEvent() { emit(TouchEventType::Began); }
  virtual void moveEvent() { emit(TouchEventType::Moved); }
  virtual void releaseUpEvent();
  virtual void cancelUpEvent() { emit(TouchEventType::Canceled); }
  void emit(TouchEventType type);
  // Takes the size of the loaded image at `fullPath` while no size was set.
  void adoptImageSize(const std::string& fullPath);
  // Hands a touch event of this widget to the scroll view it is or lies in, if any.
  void shareWithScrollParent(TouchPhase phase, const Touch& touch);
  // Copies the widget properties (touch, swallow, enabled) onto a clone.
  void copyWidgetProperties(Widget& to) const;

 private:
  std::shared_ptr<TouchListener> listener_;
  TouchCallback touchCallback_;
  ClickCallback clickCallback_;
  bool touchEnabled_ = false;
  bool swallow_ = true;
  bool enabled_ = true;
  bool highlighted_ = false;
  bool sizeGiven_ = false;
};

}  // namespace lk::engine
