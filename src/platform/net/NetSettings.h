#pragma once
// Settings of the native network client, read when a client is made.
//
// `caBundle` names the PEM file of the certificate authorities that a server's certificate
// must chain to when encryption is on; empty means the system's store. Verification itself
// cannot be switched off. The desktop host fills these from its command line, or from
// LK_NET_CA_BUNDLE in the environment.
#include <cstdint>
#include <string>

namespace lk {

struct NetSettings {
  std::string caBundle;
  uint32_t maxFrameLength = 4u * 1024 * 1024;  // the largest length field accepted
  int dialAttemptMs = 3000;                    // one address (connect and TLS handshake together)
  int pingAfterMs = 5000;                      // nothing received for this long: send a ping
  int silentLimitMs = 15000;                   // nothing received for this long: the server is gone
  size_t maxHeldPackages = 4096;               // received and not yet taken
  size_t maxHeldBytes = 16u * 1024 * 1024;
};

NetSettings& netSettings();

}  // namespace lk
