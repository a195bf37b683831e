#pragma once
// The engine scheduler: repeating entries, each with an interval in seconds.
//
// Contract:
// - `update()` runs once per frame, in the host loop's scheduler phase. It first collects the
//   entries that are due, in insertion order, and only then calls them, so a callback may
//   add or remove entries (its own included) without disturbing the pass; an entry removed
//   by an earlier callback of the same pass is not called.
// - An entry is due when at least `interval` seconds of the steady clock have passed since it
//   last fired. Its first update only starts its count, so a new entry fires at the earliest
//   one frame after it was added. An entry fires at most once per frame, however long the
//   frame was (the engine's own timers behave so; a 0.01 s entry fires every frame at 60 fps).
// - A paused entry is skipped until resumed.
// - The frame systems (the Director's actions and node updates) run at the start of every
//   update, before any entry; they are not entries and do not count in `size()`.
#include <cstdint>
#include <functional>
#include <vector>

namespace lk::engine {

class Scheduler {
 public:
  using EntryId = uint64_t;
  using Callback = std::function<void(double dt)>;

  EntryId schedule(Callback cb, double intervalSecs, bool paused = false);
  void unschedule(EntryId id);
  void setPaused(EntryId id, bool paused);
  bool isScheduled(EntryId id) const;
  size_t size() const;
  void unscheduleAll();

  void update();
  void setFrameSystems(std::function<void()> fn) { systems_ = std::move(fn); }

 private:
  struct Entry {
    EntryId id;
    Callback cb;
    int64_t intervalMs;
    int64_t lastMs;
    bool started;
    bool paused;
    bool removed;
  };
  Entry* find(EntryId id);
  std::vector<Entry> entries_;
  EntryId nextId_ = 1;
  std::function<void()> systems_;
};

}  // namespace lk::engine
