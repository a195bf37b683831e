#pragma once
// The end of a run of the app.
//
// However the app ends (its frame or time limit, the window's close or the loss of its
// display, a button that ends the app, a signal), the desktop host calls `shutDownApp()` after
// its last frame and before `main` returns. It stops everything the run started while whatever
// each piece touches on its way out still exists, so that nothing of the run is left for the
// process's exit handlers, which destroy static objects in an order of their own:
//   1. every task: the shell's runner, the package's pool (the UI state switches run there)
//      and the open UI states. A task's frame puts back or releases what it holds (a request
//      filter, a box, a download, a wait) into objects that are all still alive; a task
//      started by such a frame on its way out is stopped in the next round;
//   2. the frame hook and the keyed per-frame functions;
//   3. the downloads (each asset manager joins its worker thread) and every scheduler entry;
//   4. the network module and its connections;
//   5. the shell object, the module cache (the lobby's library closes once nothing of it is
//      referenced), the message types and the globals;
//   6. the package's log: the lines still queued are written to the log file first;
//   7. the Host: the scene, the Director and the HTTP client, which aborts the transfers
//      still under way without calling their callbacks;
//   8. the user-defaults store, closed last because every step above may still write to it.
// Calling it again does nothing more.
namespace lk {

void shutDownApp();

}  // namespace lk
