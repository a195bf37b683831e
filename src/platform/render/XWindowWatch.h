#pragma once
// Tells when another X client destroyed the window (`xdotool windowclose`, a session that
// goes away), so that the app can end as it does when its window is closed.
//
// Xlib reports an error on a request about a window that no longer exists to one error
// handler per process. SDL's X11 backend leaves that to Xlib's default handler, which prints
// the error and exits the process at once, past the app's orderly end. While a watch lives,
// its handler takes the errors that name the watched window once that window is known to be
// gone (a "BadWindow" or "BadDrawable" about it, or its DestroyNotify, shows that) and notes
// the loss; every other error goes on to the handler that was installed before, unchanged.
// One window is watched at a time.
#include <SDL.h>

namespace lk::render {

class XWindowWatch {
 public:
  // Watches `window` when it is an X11 window and no other window is watched; else a watch
  // that sees nothing.
  explicit XWindowWatch(SDL_Window* window);
  // Takes the answers to every request sent so far (their errors are still this watch's),
  // then puts the earlier error handler back.
  ~XWindowWatch();
  XWindowWatch(const XWindowWatch&) = delete;
  XWindowWatch& operator=(const XWindowWatch&) = delete;

  // Whether the watched window was destroyed.
  bool gone() const;
  // Looks at one event of the window system (SDL_SYSWMEVENT) for the window's DestroyNotify.
  void see(const SDL_SysWMmsg* msg);
  // Waits until the X server has answered every request sent so far, so that their errors
  // and the events they caused have arrived.
  void sync();

 private:
  bool active_ = false;
};

}  // namespace lk::render
