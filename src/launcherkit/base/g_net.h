#pragma once
// The network module (`launcherkit.src.base.g_net`): the script side of the native client.
//
// It owns the one client `gNet` (mode 2), numbers requests with serials, sends requests,
// answers and pushes through the serialiser, waits for answers with a time-out, keeps the
// push handlers by message type, routes messages to services by the prefix of their type
// name, and runs the dispatch task `gNetCoro`, which the frame pump resumes once per frame:
// each resume takes at most one package from the client and hands it to its waiting
// request or to the handlers of its type.
//
// Serials: a request goes out with -n and its answer comes back with n; 0 is a push; a
// package that comes in with -n is a request from the server, which a handler answers with
// gNet_SendResponse(msg, n). Serials grow by one per request sent and are never reused; a
// request refused before the send (no connection, service not open) uses none.
//
// An answer is taken only from the service its request went to; one from another service
// is dropped with a log line and the request keeps waiting.
//
// Handlers and answer functions run inside the dispatch task and must not wait: one that has
// to send a request and wait starts a task of its own. Each call is protected on its own: an
// error is logged as "coro gNetCoro error: ..." and the others still run.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/net/NetPort.h"
#include "runtime/Task.h"

namespace lk {

class Message;
class MessageType;
class NetClient;
class WireData;
using MessagePtr = std::shared_ptr<Message>;
using TypePtr = std::shared_ptr<const MessageType>;

// Takes the answer, or nothing (nullptr) at the time-out or a disconnect.
using AnswerFn = std::function<void(const MessagePtr& answer)>;
// Takes a pushed message and 0, or a server request and its positive serial.
using NetHandlerFn = std::function<void(const MessagePtr& msg, int32_t serial)>;

inline constexpr int64_t kDefaultRequestTimeoutMS = 10000;

// Loads the module once: makes gNet, gNetCoro and the registries, and makes the frame pump's
// network steps live. `gNet_Reset` undoes it (tests, and the end of the app).
void gNet_Load();
void gNet_Reset();

// The client in the global `gNet`, or nothing before the module loaded.
std::shared_ptr<NetClient> gNet();

// Callback mode: 0 when sent (`cb` then gets the answer, or nothing at the time-out or a
// disconnect, exactly once), nothing when refused or the send failed.
std::optional<int> gNet_SendRequest(const MessagePtr& pkg, AnswerFn cb,
                                    int64_t timeoutMS = kDefaultRequestTimeoutMS);
// Return mode (inside a task): the answer, or nothing when refused, failed or timed out.
Task<MessagePtr> gNet_SendRequest(MessagePtr pkg, int64_t timeoutMS = kDefaultRequestTimeoutMS);
// The result of SendTo (0 success), or nothing when refused.
std::optional<int> gNet_SendResponse(const MessagePtr& pkg, int32_t serial);
std::optional<int> gNet_SendPush(const MessagePtr& pkg);

void gNetHandlers_Register(const TypePtr& proto, const std::string& key, NetHandlerFn func);
void gNetHandlers_Unregister(const TypePtr& proto, const std::string& key);
void gNetHandlers_UnregisterKey(const std::string& key);

void gNet_RegisterServiceMappings(const std::string& prefix, uint32_t serviceId);
void gNet_UnegisterServiceMappings(const std::string& prefix);
// The service of a registered prefix that begins the type name of `pkg` (the longest one,
// when several do), else 0.
uint32_t gNet_GetServiceId(const MessagePtr& pkg);
void gNet_SetCppServiceId(uint32_t serviceId);

// The next serial and its decimal text.
std::pair<int64_t, std::string> gNet_GenerateSerial();
// Calls every pending answer function with nothing, then forgets them all.
void gNet_ClearSerialCallbacks();

// Logs `t` one line each: 47 "=", 47 "|", "typeName:" and the type name, every field that
// dumps may show with its value, 47 "|", 47 "=". Passwords, tokens, keys, codes and the
// content of client messages are left out.
void gNet_Dump(const MessagePtr& t);

void gNet_AddAddress(const std::string& ip, const NetPort& port);
void gNet_ClearAddresses();

// The last serial given out (0 before the first request).
int64_t gNetAutoSerialId();
// How many answers are awaited.
size_t gNetPendingCount();
// Buffers of the echo packages, undecoded, in arrival order; whoever reads them takes them.
std::deque<std::shared_ptr<WireData>>& gNetEchos();
// One step of the dispatch task (what the frame pump's second step does).
void gNetCoro_Resume();

}  // namespace lk
