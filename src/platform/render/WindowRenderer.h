#pragma once
// The window: the running scene drawn in a real SDL window, worked with the mouse and the
// keyboard.
//
// The window opens at the view's frame size (the design size unless the app set another),
// resizable. The screens are laid out once for the view's visible size, so a window the user
// resizes leaves the view alone: the whole visible size is scaled into the largest rectangle
// of its shape that the window holds, centred, with black bars beside or above and below it,
// and mouse positions are mapped back through the same scale and offset. In the input phase,
// mouse presses, moves (while pressed) and releases become one touch; the wheel scrolls the
// top-most scroll view under the mouse; typed text, Backspace, Return and Escape go to the
// edit box being edited (a press outside it ends the editing first); closing the window ends
// the app, as the exit question does, and so does another program destroying the window or
// the loss of the display (XWindowWatch.h; after a loss nothing more is sent to the display).
// In the render phase the window is drawn only when what the scene shows changed, or the
// window was resized or uncovered: an idle window draws nothing.
#include <SDL.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/engine/Types.h"
#include "platform/render/DrawList.h"
#include "platform/render/Painter.h"
#include "platform/render/XWindowWatch.h"

namespace lk::render {

class WindowRenderer {
 public:
  // Starts SDL's video and opens the window; nothing (and `error`) when there is no display.
  static std::unique_ptr<WindowRenderer> open(std::string* error);
  ~WindowRenderer();
  WindowRenderer(const WindowRenderer&) = delete;
  WindowRenderer& operator=(const WindowRenderer&) = delete;

  // The input phase: handles every window event that arrived.
  void input();
  // The render phase.
  void frame();
  // How many times the window was drawn.
  int paints() const { return paints_; }
  SDL_Window* window() const { return window_; }
  // A point of the window (pixels from its top-left corner) in design units, and back.
  engine::Vec2 toWorld(int x, int y) const;
  SDL_Point toWindow(engine::Vec2 world) const;
  // The largest rectangle of the shape of `visible` that a target of `width` x `height`
  // holds, centred in it.
  static SDL_Rect fit(engine::Size visible, int width, int height);

 private:
  WindowRenderer(SDL_Window* window, SDL_Renderer* renderer);
  void handle(const SDL_Event& e);
  void scrollUnder(engine::Vec2 world, int wheelX, int wheelY);
  // The rectangle of the window (in its own coordinates) that shows the visible size.
  SDL_Rect shown() const;

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  std::unique_ptr<Painter> painter_;
  std::unique_ptr<XWindowWatch> watch_;
  bool ended_ = false;
  std::optional<DrawList> last_;
  engine::Size lastVisible_;
  engine::Size lastFrame_;
  bool dirty_ = true;
  bool pressed_ = false;
  int touchId_ = 0;
  int paints_ = 0;
};

}  // namespace lk::render
