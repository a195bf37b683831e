#pragma once
// A network client that a test drives by hand: what the code under test calls is recorded,
// and what it sees (busy, alive, open services, received packages) is set by the test. For
// exact frame-by-frame checks that real sockets cannot give.
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/net/NetClient.h"

namespace lk::test {

class FakeNetClient final : public NetClient {
 public:
  explicit FakeNetClient(bool canEncrypt = true) : canEncrypt_(canEncrypt) {}

  struct Sent {
    uint32_t serviceId;
    int32_t serial;
    std::vector<uint8_t> body;
  };

  void Update() override { ++updates; }
  int Resolve(const std::string& host, int ms) override {
    calls.push_back("Resolve(" + host + "," + std::to_string(ms) + ")");
    return resolveResult;
  }
  bool Busy() const override { return busy; }
  std::vector<std::string> GetIPList() const override { return ips; }
  void ClearAddresses() override {
    calls.push_back("ClearAddresses");
    addresses.clear();
  }
  bool AddAddress(const std::string& ip, const NetPort& port) override {
    calls.push_back("AddAddress(" + ip + "," + port.toString() + ")");
    addresses.push_back(ip + ":" + port.toString());
    return true;
  }
  void Cancel() override { calls.push_back("Cancel"); }
  void Disconnect() override {
    calls.push_back("Disconnect");
    alive = false;
    opened.clear();
  }
  bool HasSetEncryptEnabled() const override { return canEncrypt_; }
  void SetEncryptEnabled(bool on) override {
    calls.push_back(std::string("SetEncryptEnabled(") + (on ? "true" : "false") + ")");
    encrypt = on;
  }
  int Dial() override {
    calls.push_back("Dial");
    if (dialResult == 0) busy = busyAfterDial;
    return dialResult;
  }
  bool Alive() const override { return alive; }
  bool IsOpened(uint32_t serviceId) const override {
    return alive && opened.count(serviceId) != 0;
  }
  int SendTo(uint32_t serviceId, int32_t serial, std::span<const uint8_t> body) override {
    if (sendResult == 0) sent.push_back({serviceId, serial, {body.begin(), body.end()}});
    return sendResult;
  }
  std::optional<NetPackage> TryGetPackage() override {
    if (incoming.empty()) return std::nullopt;
    NetPackage p = std::move(incoming.front());
    incoming.pop_front();
    return p;
  }
  void SetCppServiceId(uint32_t serviceId) override { cppService = serviceId; }

  std::vector<std::string> calls;
  std::vector<std::string> addresses;
  std::vector<std::string> ips;
  std::vector<Sent> sent;
  std::deque<NetPackage> incoming;
  std::set<uint32_t> opened;
  bool busy = false;
  bool busyAfterDial = false;  // Dial leaves the client busy until the test clears it
  bool alive = false;
  bool encrypt = false;
  int resolveResult = 0;
  int dialResult = 0;
  int sendResult = 0;
  uint32_t cppService = 0;
  int updates = 0;

 private:
  bool canEncrypt_;
};

}  // namespace lk::test
