#pragma once
// Network: connects the one network client `gNet` to the login server.
//
// It looks the host up (3000 ms), keeps only the IPv4 addresses, loads them into the
// client's dial list, dials, and waits up to 5000 ms for the server to open service 0.
// Everything waits by yielding, so `ConnectServer` runs only inside a task. The module
// ("launcherkit.src.login.Network") returns one shared instance, so every user works on
// the same host and port.
//
// Encryption: a port given as the number 21000 switches the client's encryption on before
// the dial. A port held as text never does, even when it reads "21000" (every override kept
// in the user defaults is text), and nothing switches it off again.
#include <memory>
#include <string>
#include <vector>

#include "platform/net/NetPort.h"
#include "runtime/Task.h"

namespace lk {

class Network {
 public:
  static constexpr int kResolveLimitMs = 3000;
  static constexpr int kOpenWaitMs = 5000;
  static constexpr double kPauseBeforeDialSecs = 0.01;
  static constexpr double kEncryptionPort = 21000;

  std::string host;
  NetPort port = NetPort::number(0);
  int retry_times = 1;

  void SetHost(const std::string& h, const NetPort& p);
  // True when service 0 is open on a fresh connection.
  Task<bool> ConnectServer();
  // The addresses of `domain`; empty when the lookup did not start or found nothing.
  Task<std::vector<std::string>> _ResolveHost(std::string domain);
  // The dial attempts; true when one of them saw service 0 open.
  Task<bool> _CreateNet(std::vector<std::string> ips, NetPort p);
};

// The module's one instance (loads the module on first use).
std::shared_ptr<Network> NetworkModule();

}  // namespace lk
