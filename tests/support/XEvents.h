#pragma once
// Mouse and key events sent to an SDL window through its X server, as a person's clicks and
// key presses arrive, a resize as a window manager makes it, and the window's pixels as the X
// server holds them (for the window tests on Xvfb).
#include <SDL.h>

#include <string>

namespace lk::test {

class XEvents {
 public:
  // False from `ok()` when the window is not an X11 window.
  explicit XEvents(SDL_Window* window);
  bool ok() const { return display_ != nullptr; }
  // A left click at a point of the window (pixels from its top-left corner).
  void click(SDL_Point p);
  // A press and release of one key, named as X names its key symbols ("a", "BackSpace").
  void key(const std::string& keysym);
  // Asks the X server to give the window this size (the SDL window learns it from the
  // server's answer, as from a user's resize).
  void resize(int width, int height);
  // The colour of one pixel of the window (from its top-left corner), with alpha 255; all 0
  // when it cannot be read (the window is not shown, or the point lies off it or off the
  // screen).
  SDL_Color pixel(SDL_Point p);

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace lk::test
