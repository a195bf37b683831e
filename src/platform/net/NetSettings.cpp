/*
 * Builds the one shared settings object on first call, reading the environment only then.
 */
#include "platform/net/NetSettings.h"

#include <cstdlib>

namespace lk {

NetSettings& netSettings() {
  static NetSettings s = [] {
    NetSettings d;
    if (const char* ca = std::getenv("LK_NET_CA_BUNDLE")) d.caBundle = ca;
    return d;
  }();
  return s;
}

}  // namespace lk
