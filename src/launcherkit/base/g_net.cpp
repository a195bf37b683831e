#include "launcherkit/base/g_net.h"

#include <limits>
#include <map>
#include <vector>

#include "catalog/Message.h"
#include "catalog/MessageDump.h"
#include "catalog/ObjMgr.h"
#include "launcherkit/FramePump.h"
#include "launcherkit/base/g_coros.h"
#include "platform/Clock.h"
#include "platform/net/FrameCodec.h"
#include "platform/net/UvClient.h"
#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/Traceback.h"

namespace lk {

namespace {

struct Pending {
  uint32_t serviceId = 0;
  AnswerFn fn;
};

struct HandlerSet {
  TypePtr proto;  // keeps the descriptor the handlers were registered for
  std::map<std::string, std::shared_ptr<NetHandlerFn>> byKey;
};

// The module's state: what the launcher keeps in its g_net globals.
struct NetModule {
  bool loaded = false;
  int64_t autoSerialId = 0;                           // gNetAutoSerialId
  std::map<std::string, Pending> callbacks;           // gNetSerialCallbacks
  std::map<const MessageType*, HandlerSet> handlers;  // gNetHandlers
  std::map<std::string, uint32_t> mappings;           // gNetServiceIdMappings
  std::deque<std::shared_ptr<WireData>> echos;        // gNetEchos
  std::unique_ptr<TaskState> coro;                    // gNetCoro
};

NetModule& mod() {
  static NetModule m;
  return m;
}

void logCoroError() {
  auto e = describeCurrentException();
  logLine("coro gNetCoro error: " + e.message + "\n");
}

// Runs one handler or answer function; an error ends that call only.
template <class F>
void protect(F&& f) {
  try {
    f();
  } catch (...) {
    logCoroError();
  }
}

// The dump of the failed-send paths: type name and fields, nested objects included, without
// passwords, tokens, keys, codes or the content of client messages.
void dump(const MessagePtr& pkg) { LogMessageDump(pkg); }

std::optional<AnswerFn> takePending(const std::string& text) {
  auto& cbs = mod().callbacks;
  auto it = cbs.find(text);
  if (it == cbs.end()) return std::nullopt;
  AnswerFn fn = std::move(it->second.fn);
  cbs.erase(it);
  return fn;
}

void dispatchStep() {
  auto net = gNet();
  if (!net || !net->Alive()) {
    gNet_ClearSerialCallbacks();
    return;
  }
  auto p = net->TryGetPackage();
  if (!p) return;
  if (p->serviceId == net::kEchoServiceId) {
    mod().echos.push_back(std::make_shared<WireData>(std::move(p->body)));
    return;
  }
  WireData d{std::move(p->body)};
  ReadResult r = gOM().ReadFrom(d);
  if (r.code != 0) {
    print("解析失败 ，success:", r.code);
    return;
  }
  const MessagePtr msg = r.object;
  if (p->serial == std::numeric_limits<int32_t>::min()) {
    // A request whose answer serial would not fit the serial's 32 bits cannot be answered.
    print("gNet: request with serial " + std::to_string(p->serial) + " from service " +
          std::to_string(p->serviceId) + " dropped; its answer serial is out of range");
    return;
  }
  if (p->serial <= 0) {
    auto it = mod().handlers.find(msg->proto().get());
    if (it == mod().handlers.end()) return;
    // A handler may change the registry; every handler present at the start is called
    // unless it was removed meanwhile.
    auto snapshot = it->second.byKey;
    const MessageType* type = msg->proto().get();
    const int32_t serial = p->serial == 0 ? 0 : -p->serial;
    for (auto& [key, fn] : snapshot) {
      auto live = mod().handlers.find(type);
      if (live == mod().handlers.end()) break;
      auto k = live->second.byKey.find(key);
      if (k == live->second.byKey.end() || k->second != fn) continue;
      const auto& handler = fn;  // clang 14 cannot capture a structured binding
      protect([&] { (*handler)(msg, serial); });
    }
    return;
  }
  const std::string text = std::to_string(p->serial);
  auto it = mod().callbacks.find(text);
  if (it == mod().callbacks.end()) return;  // timed out already, or never asked
  if (it->second.serviceId != p->serviceId) {
    print("gNet: answer " + text + " from service " + std::to_string(p->serviceId) +
          " dropped; its request went to service " + std::to_string(it->second.serviceId));
    return;
  }
  AnswerFn fn = std::move(it->second.fn);
  mod().callbacks.erase(it);
  if (fn) protect([&] { fn(msg); });
}

Task<> dispatchLoop() {
  for (;;) {
    co_await yield();
    try {
      dispatchStep();
    } catch (...) {
      logCoroError();
    }
  }
}

// The steps every request shares: the checks, the serial, the send. Nothing when refused or
// failed; else the serial's number and text and the service.
struct Sent {
  int64_t serial;
  std::string text;
  uint32_t serviceId;
};

std::optional<Sent> sendRequest(const MessagePtr& pkg) {
  auto net = gNet();
  if (!net || !net->Alive()) {
    print("gNet:Alive is false when SendRequest");
    dump(pkg);
    return std::nullopt;
  }
  const uint32_t serviceId = gNet_GetServiceId(pkg);
  if (!net->IsOpened(serviceId)) {
    print("gNet:IsOpened is failed when SendRequest", serviceId);
    return std::nullopt;
  }
  auto [n, text] = gNet_GenerateSerial();
  WireData& bb = gWriteRoot(gBB(), pkg);
  if (net->SendTo(serviceId, static_cast<int32_t>(-n), bb.bytes()) != 0) {
    print("SendTo failed when SendRequest", serviceId);
    dump(pkg);
    return std::nullopt;
  }
  return Sent{n, std::move(text), serviceId};
}

// Waits by the steady clock like SleepSecsByClock, then calls the callback with nothing if it
// is still pending. It ends early once the answer has taken the callback, which changes
// nothing the caller can see and frees the pool of a task per answered request.
Task<> callbackTimeout(std::string text, int64_t timeoutMS) {
  const double deadline = static_cast<double>(NowSteadyEpochMS()) + static_cast<double>(timeoutMS);
  auto pending = [&] { return mod().callbacks.count(text) != 0; };
  for (int i = 0; i < 3 && pending(); ++i) co_await yield();
  while (pending() && deadline > static_cast<double>(NowSteadyEpochMS())) co_await yield();
  if (auto fn = takePending(text); fn && *fn) (*fn)(nullptr);
}

}  // namespace

std::shared_ptr<NetClient> gNet() { return env().get<NetClient>("gNet"); }

void gNet_Dump(const MessagePtr& t) {
  if (!t) return;
  for (const std::string& line : NetDumpLines(*t)) print(line);
}

void gNet_Load() {
  auto& m = mod();
  if (m.loaded) return;
  m.loaded = true;
  auto client = NewUvClient(2);
  client->setLogger([](const std::string& line) { logLine(line); });
  env().set<NetClient>("gNet", client);
  m.coro = std::make_unique<TaskState>(dispatchLoop(), "gNetCoro");
  setNetPump(NetPump{[] {
                       if (auto n = gNet()) n->Update();
                     },
                     [] { gNetCoro_Resume(); }});
}

void gNet_Reset() {
  setNetPump({});
  auto& m = mod();
  m.coro.reset();
  m.callbacks.clear();
  m.handlers.clear();
  m.mappings.clear();
  m.echos.clear();
  m.autoSerialId = 0;
  m.loaded = false;
  env().erase("gNet");
}

void gNetCoro_Resume() {
  auto& c = mod().coro;
  if (!c) return;
  std::string err;
  c->resume(&err);  // the result is ignored, as the frame pump's step says
}

std::optional<int> gNet_SendRequest(const MessagePtr& pkg, AnswerFn cb, int64_t timeoutMS) {
  auto sent = sendRequest(pkg);
  if (!sent) return std::nullopt;
  mod().callbacks[sent->text] = Pending{sent->serviceId, std::move(cb)};
  go(callbackTimeout, sent->text, timeoutMS);
  return 0;
}

Task<MessagePtr> gNet_SendRequest(MessagePtr pkg, int64_t timeoutMS) {
  auto sent = sendRequest(pkg);
  if (!sent) co_return nullptr;
  // The slot is distinct from "nothing": a disconnect puts nothing into it and so ends the
  // wait in the next frame.
  auto slot = std::make_shared<std::optional<MessagePtr>>();
  mod().callbacks[sent->text] =
      Pending{sent->serviceId, [slot](const MessagePtr& answer) { *slot = answer; }};
  const int64_t start = NowSteadyEpochMS();
  while (!slot->has_value()) {
    if (NowSteadyEpochMS() - start > timeoutMS) {
      mod().callbacks.erase(sent->text);
      print("SendRequest timeout");
      dump(pkg);
      co_return nullptr;
    }
    co_await yield();
  }
  co_return **slot;
}

std::optional<int> gNet_SendResponse(const MessagePtr& pkg, int32_t serial) {
  auto net = gNet();
  if (!net || !net->Alive()) {
    print("gNet:Alive is false when SendResponse");
    dump(pkg);
    return std::nullopt;
  }
  const uint32_t serviceId = gNet_GetServiceId(pkg);
  if (!net->IsOpened(serviceId)) {
    print("gNet:IsOpened is failed when SendResponse", serviceId);
    return std::nullopt;
  }
  WireData& bb = gWriteRoot(gBB(), pkg);
  return net->SendTo(serviceId, serial, bb.bytes());
}

std::optional<int> gNet_SendPush(const MessagePtr& pkg) { return gNet_SendResponse(pkg, 0); }

void gNetHandlers_Register(const TypePtr& proto, const std::string& key, NetHandlerFn func) {
  if (!proto) return;
  auto& set = mod().handlers[proto.get()];
  if (!set.proto) set.proto = proto;
  if (set.byKey.count(key)) {
    print("warning: gNetEvents_Register: pkgProto = " + proto->typeName() + ", key = " + key +
          " exists.");
    return;
  }
  set.byKey.emplace(key, std::make_shared<NetHandlerFn>(std::move(func)));
}

void gNetHandlers_Unregister(const TypePtr& proto, const std::string& key) {
  if (!proto) return;
  auto it = mod().handlers.find(proto.get());
  if (it == mod().handlers.end()) {
    print("warning: gNetHandlers_Unregister: pkgProto = " + proto->typeName() +
          " can't find any handler!!");
    return;
  }
  if (!it->second.byKey.erase(key))
    print("warning: gNetHandlers_Unregister: pkgProto = " + proto->typeName() + ", key = " + key +
          " does not exists!!");
}

void gNetHandlers_UnregisterKey(const std::string& key) {
  for (auto& [type, set] : mod().handlers) set.byKey.erase(key);
}

void gNet_RegisterServiceMappings(const std::string& prefix, uint32_t serviceId) {
  mod().mappings[prefix] = serviceId;
}

void gNet_UnegisterServiceMappings(const std::string& prefix) { mod().mappings.erase(prefix); }

uint32_t gNet_GetServiceId(const MessagePtr& pkg) {
  if (!pkg) return 0;
  const std::string& name = pkg->typeName();
  size_t best = 0;
  uint32_t id = 0;
  for (const auto& [prefix, service] : mod().mappings) {
    if (name.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= best) {
      best = prefix.size();
      id = service;
    }
  }
  return id;
}

void gNet_SetCppServiceId(uint32_t serviceId) {
  if (auto net = gNet()) net->SetCppServiceId(serviceId);
}

std::pair<int64_t, std::string> gNet_GenerateSerial() {
  int64_t n = ++mod().autoSerialId;
  return {n, std::to_string(n)};
}

void gNet_ClearSerialCallbacks() {
  auto& cbs = mod().callbacks;
  if (cbs.empty()) return;
  auto all = std::move(cbs);
  cbs.clear();
  for (auto& entry : all) {
    auto& p = entry.second;
    if (p.fn) protect([&] { p.fn(nullptr); });
  }
}

void gNet_AddAddress(const std::string& ip, const NetPort& port) {
  if (auto net = gNet()) net->AddAddress(ip, port);
}

void gNet_ClearAddresses() {
  if (auto net = gNet()) net->ClearAddresses();
}

int64_t gNetAutoSerialId() { return mod().autoSerialId; }
size_t gNetPendingCount() { return mod().callbacks.size(); }
std::deque<std::shared_ptr<WireData>>& gNetEchos() { return mod().echos; }

}  // namespace lk
