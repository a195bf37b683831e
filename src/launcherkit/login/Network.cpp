/*
 * Takes the login host from name to open connection: `ConnectServer` resolves it, fills the dial
 * list and leaves the dialling to `_CreateNet`. The steps share the global client, whose state is
 * polled with a yield between looks, and each wait is followed by a fresh fetch and null check. An
 * address list without IPv4 entries ends the run before the client's dial list is touched.
 */
#include "launcherkit/login/Network.h"

#include "launcherkit/base/g_funcs.h"
#include "launcherkit/base/g_net.h"
#include "platform/Clock.h"
#include "platform/net/NetClient.h"
#include "runtime/Log.h"
#include "runtime/ModuleCache.h"

namespace lk {

namespace {

const char* const kModuleName = "launcherkit.src.login.Network";

}  // namespace

std::shared_ptr<Network> NetworkModule() {
  auto& m = modules();
  // The loader is registered only when the name cannot be loaded yet, so an existing registration
  // stays in force.
  if (!m.canLoad(kModuleName))
    m.registerLoader(kModuleName, [](const std::string&) { return std::make_shared<Network>(); });
  return m.require<Network>(kModuleName);
}

void Network::SetHost(const std::string& h, const NetPort& p) {
  host = h;
  port = p;
}

Task<bool> Network::ConnectServer() {
  std::vector<std::string> found = co_await _ResolveHost(host);
  if (found.empty()) co_return false;
  std::vector<std::string> ips;
  // A colon occurs in IPv6 text but not in dotted IPv4.
  for (auto& ip : found)
    if (ip.find(':') == std::string::npos) ips.push_back(ip);
  if (ips.empty()) co_return false;
  gNet_ClearAddresses();
  for (const auto& ip : ips) gNet_AddAddress(ip, port);
  if (!co_await _CreateNet(ips, port)) {
    print("_CreateNet Error.");
    co_return false;
  }
  co_return true;
}

Task<std::vector<std::string>> Network::_ResolveHost(std::string domain) {
  auto net = gNet();
  // A non-zero result means the lookup did not start, so there is nothing to wait for.
  if (!net || net->Resolve(domain, kResolveLimitMs) != 0) co_return std::vector<std::string>{};
  for (;;) {
    net = gNet();
    if (!net || !net->Busy()) break;
    co_await yield();
  }
  co_return net ? net->GetIPList() : std::vector<std::string>{};
}

// Each failure uses up one attempt, a missing client included. With `retry_times` at 1 there is a
// single dial; at 0 the result is false without one.
Task<bool> Network::_CreateNet(std::vector<std::string> /*ips*/, NetPort p) {
  // The client is fetched from its global after every wait: the global may be replaced.
  for (int attempt = 0; attempt < retry_times; ++attempt) {
    co_await yield();
    // Drops what an earlier lookup, dial or connection left on the client, so the dial starts
    // afresh.
    if (auto net = gNet()) {
      net->Cancel();
      net->Disconnect();
    }
    co_await SleepSecsByClock(kPauseBeforeDialSecs);
    auto net = gNet();
    if (!net) continue;
    if (p.isNumber() && p.asNumber() == kEncryptionPort) {
      if (net->HasSetEncryptEnabled())
        net->SetEncryptEnabled(true);
      else
        consoleLine("using gNet.SetEncryptEnabled failed");
    }
    const double dialStart = clock().wallSeconds();
    const int r = net->Dial();
    if (r != 0) {
      print("gNet_Dial r = " + std::to_string(r));
      continue;
    }
    for (;;) {
      net = gNet();
      if (!net || !net->Busy()) break;
      co_await yield();
    }
    if (!net || !net->Alive()) {
      print("dial timeout or peer disconnected.");
      continue;
    }
    const int64_t waitStart = NowSteadyEpochMS();
    // Tells a lost peer from a time-out, so that only one of the two is logged.
    bool lost = false;
    while (NowSteadyEpochMS() - waitStart < kOpenWaitMs) {
      co_await yield();
      net = gNet();
      if (!net || !net->Alive()) {
        print("peer disconnected.");
        lost = true;
        break;
      }
      if (net->IsOpened(0)) {
        print("dial success");
        print("Dial:", clock().wallSeconds() - dialStart);
        co_return true;
      }
    }
    if (!lost) print("WAIT 0 OPEN TIMEOUT");
  }
  co_return false;
}

}  // namespace lk
