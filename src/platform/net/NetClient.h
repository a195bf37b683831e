#pragma once
// The native network client as the package sees it (`gNet`): one connection to the login
// server carrying several services, packages with signed serials, a name lookup and a dial
// list. `UvClient` is the real one; tests may put another behind the same face.
//
// Everything runs on the frame's thread: `Update` does the client's pending I/O work and
// is called twice per frame by the frame pump; no call blocks.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/net/NetPort.h"

namespace lk {

// One received package: the service it came from, its signed serial and its body.
struct NetPackage {
  uint32_t serviceId = 0;
  int32_t serial = 0;
  std::vector<uint8_t> body;
};

// Result codes of the client's operations; 0 is success.
enum NetCode : int {
  kNetOk = 0,
  kNetBusy = 1,         // a lookup or a dial is under way
  kNetBadArgument = 2,  // empty host, empty dial list, bad port
  kNetNotAlive = 3,     // no connection
  kNetNotOpen = 4,      // the service is not open on the connection
  kNetTooLarge = 5,     // the package does not fit in one frame
  kNetWriteFailed = 6,  // the connection refused the bytes (closing, or its queue is full)
  kNetConnected = 7,    // Dial while a connection is up
};

class NetClient {
 public:
  virtual ~NetClient() = default;

  virtual void Update() = 0;
  // Starts a lookup of `host`, ending within `ms` milliseconds of the steady clock.
  virtual int Resolve(const std::string& host, int ms) = 0;
  // True while a lookup or a dial is under way.
  virtual bool Busy() const = 0;
  // The last lookup's addresses (IPv6 ones contain ":"); empty when it failed or timed out.
  virtual std::vector<std::string> GetIPList() const = 0;
  virtual void ClearAddresses() = 0;
  // False (and nothing added) when the port is neither a number nor decimal text of one.
  virtual bool AddAddress(const std::string& ip, const NetPort& port) = 0;
  // Stops a dial in progress.
  virtual void Cancel() = 0;
  // Closes the connection; packages not yet taken are dropped with it.
  virtual void Disconnect() = 0;
  // The optional member: clients that can encrypt say so and take the switch.
  virtual bool HasSetEncryptEnabled() const { return false; }
  virtual void SetEncryptEnabled(bool) {}
  // Starts dialling the list; 0 when it started.
  virtual int Dial() = 0;
  virtual bool Alive() const = 0;
  virtual bool IsOpened(uint32_t serviceId) const = 0;
  // Sends `body` as one package; the bytes are copied before this returns.
  virtual int SendTo(uint32_t serviceId, int32_t serial, std::span<const uint8_t> body) = 0;
  virtual std::optional<NetPackage> TryGetPackage() = 0;
  // That service's packages stay native: they no longer come out of TryGetPackage.
  virtual void SetCppServiceId(uint32_t serviceId) = 0;
};

}  // namespace lk
