#pragma once
// The window: the running scene drawn in a real SDL window, worked with the mouse and the
// keyboard.
//
// The window opens at the view's frame size (the design size unless the app set another),
// resizable; a resize sets the view's frame size, so the visible size follows the view's
// policy and the picture is scaled to fill the window. In the input phase, mouse presses,
// moves (while pressed) and releases become one touch; the wheel scrolls the top-most scroll
// view under the mouse; typed text, Backspace, Return and Escape go to the edit box being
// edited (a press outside it ends the editing first); closing the window ends the app, as the
// exit question does. In the render phase the window is drawn only when what the scene shows
// changed, or the window was resized or uncovered: an idle window draws nothing.
#include <SDL.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/engine/Types.h"
#include "platform/render/DrawList.h"
#include "platform/render/Painter.h"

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

 private:
  WindowRenderer(SDL_Window* window, SDL_Renderer* renderer);
  void handle(const SDL_Event& e);
  void scrollUnder(engine::Vec2 world, int wheelX, int wheelY);

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  std::unique_ptr<Painter> painter_;
  std::optional<DrawList> last_;
  engine::Size lastVisible_;
  engine::Size lastFrame_;
  bool dirty_ = true;
  bool pressed_ = false;
  int touchId_ = 0;
  int paints_ = 0;
};

}  // namespace lk::render
