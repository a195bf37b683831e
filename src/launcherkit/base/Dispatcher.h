#pragma once
// The launcher's event bus: listeners registered for an event key, called in list order.
//
// It carries the launcher's events to the listeners the downloaded lobby registers (the
// settings after a language change, pushed customer-service messages). The bus can be
// paused; events dispatched meanwhile are queued and replayed, in order, by `Resume`.
//
// Event keys are strings or objects, compared by identity: equal strings match, an object
// matches only itself. `EventKey` holds either; an object key keeps its object alive while a
// listener or a queued event refers to it, as the scripts' tables did.
//
// Listeners: a method is a shared function object, and its identity is the pointer, so the
// same method registered twice for one key and owner is one record (make the method once,
// with `Dispatcher::method`, and keep it for `Register`). A listener is called with its
// owner and the data; a listener registered without an owner gets an empty owner.
//
// Contract:
// - `Register` refuses an empty key or a missing method by raising ScriptError at the
//   caller, after handing "invliad param,traceback = " and the stack trace to the lobby's
//   logger when one is registered; nothing is registered.
// - `Dispatch` calls the records whose key matches, from a snapshot taken when it starts:
//   a record removed by an earlier listener is still called, a record added is not. Each
//   listener runs protected (its error goes to Traceback and the dispatch goes on); `reset`,
//   when given, runs after each listener, unprotected; `onlyFirst` stops after the first.
// - While paused, `Dispatch` only queues (key, data, reset); `onlyFirst` is not kept.
// - Pauses are not counted; one `Resume` ends them all and replays the queue in order. A
//   listener that pauses the bus during the replay queues the remaining events again.
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lk {

class EventKey {
 public:
  EventKey() = default;
  EventKey(std::string name) : key_(std::move(name)) {}
  EventKey(const char* name) : key_(std::string(name ? name : "")) {}
  // Any object can be a key; two keys match when they hold the same object.
  template <class T>
  EventKey(std::shared_ptr<T> object) : key_(std::shared_ptr<const void>(std::move(object))) {}

  // Absent or "": not a key a listener can be registered for.
  bool empty() const;
  bool operator==(const EventKey& o) const;
  // For log lines: the text of a string key, "object" for an object key.
  std::string describe() const;

 private:
  std::variant<std::string, std::shared_ptr<const void>> key_;
};

// The lobby's logger `Log`, when the lobby has registered it in the Env slot "Log".
struct LobbyLog {
  std::function<void(const std::string&)> info;
};

class Dispatcher {
 public:
  using Owner = std::shared_ptr<void>;
  using Fn = std::function<void(const Owner& owner, const std::any& data)>;
  using Method = std::shared_ptr<const Fn>;
  using Reset = std::function<void()>;

  static Method method(Fn fn) { return std::make_shared<const Fn>(std::move(fn)); }

  void Register(const EventKey& evName, const Method& method, const Owner& self = nullptr,
                bool first = false);
  void Remove(const Owner& self);
  void Dispatch(const EventKey& evName, const std::any& data = {}, const Reset& reset = {},
                bool onlyFirst = false);
  void Pause() { paused_ = true; }
  void Resume();

  bool paused() const { return paused_; }
  size_t listenerCount() const { return listeners_.size(); }
  size_t cachedCount() const { return cached_.size(); }

 private:
  struct Listener {
    EventKey evName;
    Method method;
    Owner self;
  };
  struct Cached {
    EventKey evName;
    std::any data;
    Reset reset;
  };
  bool paused_ = false;
  std::vector<Listener> listeners_;
  std::vector<Cached> cached_;
};

// The package main keeps the one instance of the run in the global `Dispatcher` (Env slot
// "Dispatcher").
inline constexpr const char* kDispatcherSlot = "Dispatcher";

}  // namespace lk
