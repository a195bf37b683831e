/*
 * Builds X events by hand and sends them to the window over SDL's own X connection, so they come
 * back through SDL's normal event handling. The connection and window id are borrowed from SDL, so
 * an object must not be used after its window is gone.
 */
#include "support/XEvents.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace lk::test {

XEvents::XEvents(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads the version from the struct to know its layout, so it must be filled in before the
  // query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  display_ = info.info.x11.display;
  window_ = info.info.x11.window;
}

void XEvents::click(SDL_Point p) {
  if (!display_) return;
  auto* d = static_cast<Display*>(display_);
  // The pointer moves there first: a button event counts where the pointer last moved to.
  XEvent m{};
  m.xmotion.type = MotionNotify;
  m.xmotion.display = d;
  m.xmotion.window = window_;
  m.xmotion.root = DefaultRootWindow(d);
  m.xmotion.x = p.x;
  m.xmotion.y = p.y;
  m.xmotion.same_screen = True;
  XSendEvent(d, window_, True, PointerMotionMask, &m);
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = d;
    e.xbutton.window = window_;
    e.xbutton.root = DefaultRootWindow(d);
    e.xbutton.x = p.x;
    e.xbutton.y = p.y;
    e.xbutton.button = Button1;
    e.xbutton.same_screen = True;
    // X reports the buttons held just before an event, so the press carries none and the release
    // carries button 1.
    e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    XSendEvent(d, window_, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  XFlush(d);
}

void XEvents::key(const std::string& keysym) {
  if (!display_) return;
  auto* d = static_cast<Display*>(display_);
  const KeySym sym = XStringToKeysym(keysym.c_str());
  for (int type : {KeyPress, KeyRelease}) {
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = d;
    e.xkey.window = window_;
    e.xkey.root = DefaultRootWindow(d);
    // A keycode names a key, not a letter, and the modifier state stays 0, so the key arrives as
    // if pressed without Shift.
    e.xkey.keycode = XKeysymToKeycode(d, sym);
    e.xkey.same_screen = True;
    XSendEvent(d, window_, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  }
  XFlush(d);
}

}  // namespace lk::test
