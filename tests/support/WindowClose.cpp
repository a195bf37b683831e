/*
 * Opens a connection of its own to the display, walks the direct children of the root window and
 * sends a close message to those whose process id property equals the wanted pid. Without a
 * display the result is 0, the same as when no window matches.
 */
#include "support/WindowClose.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lk::test {

int askWindowsToClose(pid_t pid) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  int asked = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                             &items, &after, &data) != Success)
        continue;
      // Xlib hands back format-32 property data as an array of longs, eight bytes each on 64-bit
      // Linux, so the value is read through unsigned long. A window without the property reports
      // no items and is passed over.
      const bool ours = data && items == 1 && format == 32 &&
                        static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
      if (data) XFree(data);
      if (!ours) continue;
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = children[i];
      e.xclient.message_type = protocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(del);
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, children[i], False, NoEventMask, &e);
      ++asked;
    }
    if (children) XFree(children);
  }
  XFlush(d);
  XCloseDisplay(d);
  return asked;
}

}  // namespace lk::test
