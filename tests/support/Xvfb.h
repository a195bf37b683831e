#pragma once
// A virtual X display for tests that open a real window: starts Xvfb (Debian package xvfb)
// on a display number it picks itself, points DISPLAY at it, and stops it again. It needs no
// display of the machine, so window tests run in CI too.
#include <sys/types.h>

#include <string>

namespace lk::test {

class Xvfb {
 public:
  // Starts the server and waits (at most 10 s of real time) until it takes connections.
  Xvfb();
  // Stops the server and gives DISPLAY its old value back.
  ~Xvfb();
  // Stops the server now, under the clients still connected to it (as when an X server ends
  // under a session); DISPLAY keeps its value until the destructor.
  void stop();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return pid_ > 0 && !display_.empty(); }
  // Why it could not start.
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
  std::string oldDisplay_;
  bool hadDisplay_ = false;
};

// A display name (":N") that no X server of this machine has taken, for tests of what
// happens when the display named cannot be opened.
std::string unusedDisplayName();

}  // namespace lk::test
