#pragma once
// Tells when another X client destroyed the window (`xdotool windowclose`, a session that
// goes away), or when the connection to the display was lost (the X server ended, or another
// client cut the connection: `xdotool windowkill`), so that the app can end as it does when
// its window is closed.
//
// Xlib reports an error on a request about a window that no longer exists to one error
// handler per process. SDL's X11 backend leaves that to Xlib's default handler, which prints
// the error and exits the process at once, past the app's orderly end. While a watch lives,
// its handler takes the errors that name the watched window once that window is known to be
// gone (a "BadWindow" or "BadDrawable" about it, or its DestroyNotify, shows that) and notes
// the loss; every other error goes on to the handler that was installed before, unchanged.
//
// A lost connection is reported to Xlib's I/O error handler, one per process, and then to the
// display's exit handler (libX11 1.7 and later); Xlib's own pair prints a message and exits the
// process with 1 from inside whatever call found the loss. While a watch lives, its pair takes
// the loss of the watched display without a word and returns, which leaves the connection
// marked dead; the app must then send nothing more to the display (Xlib would only pile the
// requests up in its buffer until it overflows) and end. The loss of any other display goes
// to the handler installed before. The display's exit handler stays the watch's after a loss,
// so that a request still sent to the dead display cannot end the process.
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
  // Whether the connection to the watched window's display was lost; nothing may be sent to
  // the display any more (no event read, no drawing, no clean-up of SDL's video).
  bool lost() const;
  // Looks at one event of the window system (SDL_SYSWMEVENT) for the window's DestroyNotify.
  void see(const SDL_SysWMmsg* msg);
  // Waits until the X server has answered every request sent so far, so that their errors
  // and the events they caused have arrived (nothing once the display is lost).
  void sync();

 private:
  bool active_ = false;
};

}  // namespace lk::render
