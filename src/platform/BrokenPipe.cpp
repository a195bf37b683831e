/*
 * Replaces the SIGPIPE action only while it is still the default, so a handler installed earlier
 * keeps working.
 */
#include "platform/BrokenPipe.h"

#include <csignal>

namespace lk {

void ignoreBrokenPipe() {
  struct sigaction now {};
  if (sigaction(SIGPIPE, nullptr, &now) != 0) return;
  if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
  }
}

}  // namespace lk
