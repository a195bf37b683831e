#include "launcherkit/base/Dispatcher.h"

#include <algorithm>

#include "runtime/Env.h"
#include "runtime/Log.h"
#include "runtime/Traceback.h"

namespace lk {

bool EventKey::empty() const {
  if (auto s = std::get_if<std::string>(&key_)) return s->empty();
  return std::get<std::shared_ptr<const void>>(key_) == nullptr;
}

bool EventKey::operator==(const EventKey& o) const {
  if (key_.index() != o.key_.index()) return false;
  if (auto s = std::get_if<std::string>(&key_)) return *s == std::get<std::string>(o.key_);
  return std::get<1>(key_) == std::get<1>(o.key_);
}

std::string EventKey::describe() const {
  if (auto s = std::get_if<std::string>(&key_)) return *s;
  return "object";
}

void Dispatcher::Register(const EventKey& evName, const Method& method, const Owner& self,
                          bool first) {
  if (evName.empty() || !method) {
    const std::string text = "invliad param,traceback = " + currentStackTrace(1);
    if (auto log = env().get<LobbyLog>("Log"); log && log->info) log->info(text);
    Raise("invliad param");
  }
  if (!self) print("Warning: Subscription flag not set '_self'");
  for (const auto& l : listeners_)
    if (l.evName == evName && l.method == method && l.self == self) return;
  Listener rec{evName, method, self};
  if (first)
    listeners_.insert(listeners_.begin(), std::move(rec));
  else
    listeners_.push_back(std::move(rec));
}

void Dispatcher::Remove(const Owner& self) {
  if (!self) return;
  std::erase_if(listeners_, [&](const Listener& l) { return l.self == self; });
}

void Dispatcher::Dispatch(const EventKey& evName, const std::any& data, const Reset& reset,
                          bool onlyFirst) {
  if (paused_) {
    cached_.push_back({evName, data, reset});
    return;
  }
  // The records that match now; listeners that register or remove do not change this call.
  std::vector<Listener> snapshot;
  for (const auto& l : listeners_)
    if (l.evName == evName) snapshot.push_back(l);
  for (const auto& l : snapshot) {
    protectedCall([&] { (*l.method)(l.self, data); });
    if (reset) reset();
    if (onlyFirst) break;
  }
}

void Dispatcher::Resume() {
  paused_ = false;
  auto taken = std::move(cached_);
  cached_.clear();
  for (size_t i = 0; i < taken.size(); ++i) {
    try {
      // A listener that pauses the bus again makes this Dispatch queue the event anew, so
      // the rest of the replay waits, in order, for the next Resume.
      Dispatch(taken[i].evName, taken[i].data, taken[i].reset);
    } catch (...) {
      // A failing `reset` ends the replay at the caller, as it ends a dispatch; the events
      // not replayed yet stay queued, in front of any queued meanwhile, instead of being lost.
      cached_.insert(cached_.begin(), std::make_move_iterator(taken.begin() + i + 1),
                     std::make_move_iterator(taken.end()));
      throw;
    }
  }
}

}  // namespace lk
