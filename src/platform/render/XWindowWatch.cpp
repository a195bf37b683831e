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
  bool lost = false;
  XErrorHandler previous = nullptr;
  XIOErrorHandler previousIO = nullptr;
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

// The connection to the display broke. Xlib calls this handler first and then the display's
// exit handler; for the watched display both return, so no message is printed and the
// process goes on with the connection marked dead. Any other display's loss goes on to the
// handler before, and then to that display's own exit handler, which ends the process.
int onXIOError(Display* display) {
  if (gWatched.display && display == gWatched.display) {
    gWatched.lost = true;
    return 0;
  }
  return gWatched.previousIO ? gWatched.previousIO(display) : 0;
}

void onXIOErrorExit(Display*, void*) {}

}  // namespace

XWindowWatch::XWindowWatch(SDL_Window* window) {
  if (gWatched.display) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  gWatched = Watched{};
  gWatched.display = info.info.x11.display;
  gWatched.window = info.info.x11.window;
  gWatched.previous = XSetErrorHandler(&onXError);
  gWatched.previousIO = XSetIOErrorHandler(&onXIOError);
  // The display's own exit handler; when the watch goes it stays in place after a loss (so
  // that a request still sent to the dead display cannot end the process), else Xlib's own
  // is put back.
  XSetIOErrorExitHandler(gWatched.display, &onXIOErrorExit, nullptr);
  active_ = true;
  // The window's DestroyNotify reaches the app only as a window-system event.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

XWindowWatch::~XWindowWatch() {
  if (!active_) return;
  sync();
  XSetErrorHandler(gWatched.previous);
  XSetIOErrorHandler(gWatched.previousIO);
  if (!gWatched.lost) XSetIOErrorExitHandler(gWatched.display, nullptr, nullptr);
  gWatched = Watched{};
  SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
}

bool XWindowWatch::gone() const { return active_ && gWatched.gone; }

bool XWindowWatch::lost() const { return active_ && gWatched.lost; }

void XWindowWatch::see(const SDL_SysWMmsg* msg) {
  if (!active_ || gWatched.lost || !msg || msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& e = msg->msg.x11.event;
  if (e.type == DestroyNotify && e.xdestroywindow.window == gWatched.window) gWatched.gone = true;
}

void XWindowWatch::sync() {
  if (active_ && !gWatched.lost) XSync(gWatched.display, False);
}

}  // namespace lk::render
