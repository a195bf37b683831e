#include "support/XEvents.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

void XEvents::resize(int width, int height) {
  if (!display_) return;
  auto* d = static_cast<Display*>(display_);
  XResizeWindow(d, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(d);
}

namespace {

// A rectangle of the window as the X server holds it, or nullptr. The server hands out only
// pixels of a shown window that lie on the screen; asking for others is an error that ends
// the process, so nothing else is asked for.
XImage* grab(Display* d, Window w, int x, int y, int width, int height) {
  XWindowAttributes wa;
  if (!XGetWindowAttributes(d, w, &wa) || wa.map_state != IsViewable) return nullptr;
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, wa.root, x, y, &rootX, &rootY, &child);
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > wa.width ||
      y + height > wa.height || rootX < 0 || rootY < 0 ||
      rootX + width > WidthOfScreen(wa.screen) || rootY + height > HeightOfScreen(wa.screen))
    return nullptr;
  return XGetImage(d, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                   AllPlanes, ZPixmap);
}

SDL_Color colourAt(XImage* img, int x, int y) {
  const unsigned long v = XGetPixel(img, x, y);
  return {static_cast<Uint8>((v & img->red_mask) >> 16),
          static_cast<Uint8>((v & img->green_mask) >> 8), static_cast<Uint8>(v & img->blue_mask),
          255};
}

}  // namespace

SDL_Color XEvents::pixel(SDL_Point p) {
  if (!display_) return {0, 0, 0, 0};
  XImage* img = grab(static_cast<Display*>(display_), window_, p.x, p.y, 1, 1);
  if (!img) return {0, 0, 0, 0};
  const SDL_Color out = colourAt(img, 0, 0);
  XDestroyImage(img);
  return out;
}

WindowPicture XEvents::picture() {
  WindowPicture out;
  if (!display_) return out;
  auto* d = static_cast<Display*>(display_);
  XWindowAttributes wa;
  if (!XGetWindowAttributes(d, window_, &wa)) return out;
  XImage* img = grab(d, window_, 0, 0, wa.width, wa.height);
  if (!img) return out;
  out.width = wa.width;
  out.height = wa.height;
  out.pixels.reserve(static_cast<size_t>(wa.width) * wa.height);
  for (int y = 0; y < wa.height; ++y)
    for (int x = 0; x < wa.width; ++x) out.pixels.push_back(colourAt(img, x, y));
  XDestroyImage(img);
  return out;
}

void XEvents::unmap() {
  if (!display_) return;
  XUnmapWindow(static_cast<Display*>(display_), window_);
  XFlush(static_cast<Display*>(display_));
}

void XEvents::map() {
  if (!display_) return;
  XMapWindow(static_cast<Display*>(display_), window_);
  XFlush(static_cast<Display*>(display_));
}

}  // namespace lk::test
