#include "platform/render/XWindowWatch.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace lk::render {

namespace {

// Xlib has one error handler per process, so the watch's state is the process's too.
struct Watched {
  Display* display = nullptr;
  Window window = 0;
  bool gone = false;
  XErrorHandler previous = nullptr;
};
Watched gWatched;

int onXError(Display* display, XErrorEvent* e) {
  const bool aboutOurs =
      gWatched.display && display == gWatched.display && e->resourceid == gWatched.window;
  if (aboutOurs && (e->error_code == BadWindow || e->error_code == BadDrawable))
    gWatched.gone = true;
  // Once the window is gone, every request that still names it fails; none of those is a
  // fault of the app.
  if (aboutOurs && gWatched.gone) return 0;
  return gWatched.previous ? gWatched.previous(display, e) : 0;
}

}  // namespace

XWindowWatch::XWindowWatch(SDL_Window* window) {
  if (gWatched.display) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  gWatched = Watched{info.info.x11.display, info.info.x11.window, false, nullptr};
  gWatched.previous = XSetErrorHandler(&onXError);
  active_ = true;
  // The window's DestroyNotify reaches the app only as a window-system event.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

XWindowWatch::~XWindowWatch() {
  if (!active_) return;
  sync();
  XSetErrorHandler(gWatched.previous);
  gWatched = Watched{};
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

bool XWindowWatch::gone() const { return active_ && gWatched.gone; }

void XWindowWatch::see(const SDL_SysWMmsg* msg) {
  if (!active_ || !msg || msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& e = msg->msg.x11.event;
  if (e.type == DestroyNotify && e.xdestroywindow.window == gWatched.window) gWatched.gone = true;
}

void XWindowWatch::sync() {
  if (active_) XSync(gWatched.display, False);
}

}  // namespace lk::render
