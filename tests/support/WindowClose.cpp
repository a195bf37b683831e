#include "support/WindowClose.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>

namespace lk::test {

namespace {

// Calls `act` for every top-level window of process `pid` (by the _NET_WM_PID property that
// SDL sets); gives how many there were.
int forWindowsOf(pid_t pid, const std::function<void(Display*, Window)>& act) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  int found = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                             &items, &after, &data) != Success)
        continue;
      const bool ours = data && items == 1 && format == 32 &&
                        static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
      if (data) XFree(data);
      if (!ours) continue;
      act(d, children[i]);
      ++found;
    }
    if (children) XFree(children);
  }
  XSync(d, False);
  XCloseDisplay(d);
  return found;
}

}  // namespace

void askWindowToClose(void* display, unsigned long window) {
  auto* d = static_cast<Display*>(display);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
}

int askWindowsToClose(pid_t pid) {
  return forWindowsOf(pid, [](Display* d, Window w) { askWindowToClose(d, w); });
}

int destroyWindows(pid_t pid) {
  return forWindowsOf(pid, [](Display* d, Window w) { XDestroyWindow(d, w); });
}

int killWindowClients(pid_t pid) {
  // Once a client is cut off, its other windows are gone too, and naming one of them would be
  // an X error that ends this test: the first window's client is cut, the others are counted.
  bool cut = false;
  return forWindowsOf(pid, [&cut](Display* d, Window w) {
    if (!cut) XKillClient(d, w);
    cut = true;
  });
}

}  // namespace lk::test
