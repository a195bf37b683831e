#pragma once
// Closing a program's window from outside, on the display that DISPLAY names (the window
// tests' virtual X display).
#include <sys/types.h>

namespace lk::test {

// Asks every top-level window of process `pid` to close, as a window manager does when the
// window's close button is clicked (the WM_DELETE_WINDOW message); gives how many windows were
// asked. Windows are matched by the _NET_WM_PID property that SDL sets.
int askWindowsToClose(pid_t pid);
// Sends that message to one window of an open X connection (`display` is its Display*).
void askWindowToClose(void* display, unsigned long window);

// Destroys every top-level window of process `pid` from this test's own X connection, as
// `xdotool windowclose` or a killed session does; gives how many windows were destroyed.
int destroyWindows(pid_t pid);

// Cuts the X connection of the client that owns the top-level windows of process `pid`, as
// `xdotool windowkill` does; gives how many windows it owned.
int killWindowClients(pid_t pid);

}  // namespace lk::test
