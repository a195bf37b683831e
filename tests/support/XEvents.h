#pragma once
// Mouse and key events sent to an SDL window through its X server, as a person's clicks and
// key presses arrive, a resize as a window manager makes it, and the window's pixels as the X
// server holds them (for the window tests on Xvfb).
#include <SDL.h>

#include <string>
#include <vector>

namespace lk::test {

// What a window shows, pixel by pixel (row after row from its top-left corner).
struct WindowPicture {
  int width = 0, height = 0;
  std::vector<SDL_Color> pixels;
  bool ok() const { return width > 0 && height > 0; }
  SDL_Color at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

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
  // The whole window in one read; nothing when it is not shown or does not lie on the screen
  // as a whole.
  WindowPicture picture();
  // Takes the window off the screen and puts it back, as a window manager does when the user
  // minimises the window and later restores it.
  void unmap();
  void map();

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace lk::test
