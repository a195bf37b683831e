#pragma once
// Mouse and key events sent to an SDL window through its X server, as a person's clicks and
// key presses arrive (for the window tests on Xvfb).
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

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace lk::test
