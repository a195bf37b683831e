#include "support/XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

#include "support/WindowClose.h"

namespace lk::test {

namespace {
Display* dpy(void* d) { return static_cast<Display*>(d); }
}  // namespace

XDisplay::XDisplay(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(dpy(display_));
}

unsigned long XDisplay::findWindow(const std::string& name) {
  if (!display_) return 0;
  Display* d = dpy(display_);
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) {
      char* title = nullptr;
      if (XFetchName(d, children[i], &title) && title) {
        if (name == title) found = children[i];
        XFree(title);
      }
    }
    if (children) XFree(children);
  }
  return found;
}

double XDisplay::shareOfColour(unsigned long window, int r, int g, int b) {
  if (!display_ || !window) return 0;
  Display* d = dpy(display_);
  XWindowAttributes wa;
  // XGetImage on an unmapped window raises an X error, and Xlib's default handler for that ends
  // the process, so the map state is checked first.
  if (!XGetWindowAttributes(d, window, &wa) || wa.map_state != IsViewable) return 0;
  XImage* img = XGetImage(d, window, 0, 0, static_cast<unsigned>(wa.width),
                          static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
  if (!img) return 0;
  // Every fourth pixel of every fourth row is enough to tell a full-window colour.
  long same = 0, total = 0;
  for (int y = 0; y < wa.height; y += 4) {
    for (int x = 0; x < wa.width; x += 4) {
      const unsigned long p = XGetPixel(img, x, y);
      ++total;
      // The fixed shifts expect eight bits each for red, green and blue from the top down: pixel
      // 0x183C28 gives 24, 60, 40. The match is exact, without tolerance.
      if (static_cast<int>((p & img->red_mask) >> 16) == r &&
          static_cast<int>((p & img->green_mask) >> 8) == g &&
          static_cast<int>(p & img->blue_mask) == b)
        ++same;
    }
  }
  XDestroyImage(img);
  return total ? static_cast<double>(same) / static_cast<double>(total) : 0;
}

void XDisplay::close(unsigned long window) {
  if (!display_ || !window) return;
  askWindowToClose(display_, window);
  XFlush(dpy(display_));
}

}  // namespace lk::test
