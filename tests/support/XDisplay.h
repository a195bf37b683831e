#pragma once
// A view from outside onto an X display (for tests on Xvfb that run the launcher as a child
// process): finds a program's top-level window by its name, reads what the window shows, and
// asks it to close the way a window manager's close button does.
#include <string>

namespace lk::test {

class XDisplay {
 public:
  explicit XDisplay(const std::string& display);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  bool ok() const { return display_ != nullptr; }

  // The top-level window of that name, or 0.
  unsigned long findWindow(const std::string& name);
  // The share (0 to 1) of the window's pixels that have the colour r, g, b; 0 when the window
  // is not shown or cannot be read.
  double shareOfColour(unsigned long window, int r, int g, int b);
  // Sends WM_DELETE_WINDOW to the window.
  void close(unsigned long window);

 private:
  void* display_ = nullptr;
};

}  // namespace lk::test
