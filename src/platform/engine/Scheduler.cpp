/*
 * Keeps a list of repeating entries and fires the due ones from update(), timed by the steady
 * clock in whole milliseconds. Removal only sets a flag, which lookups and counts honour; the
 * entry leaves the list at the end of an update, so a callback can remove entries in the middle of
 * a pass.
 */
#include "platform/engine/Scheduler.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"

namespace lk::engine {

Scheduler::EntryId Scheduler::schedule(Callback cb, double intervalSecs, bool paused) {
  EntryId id = nextId_++;
  // A negative interval counts as 0; 0.0166 s rounds to 17 ms.
  auto ms = static_cast<int64_t>(std::llround(std::max(0.0, intervalSecs) * 1000.0));
  entries_.push_back(Entry{id, std::move(cb), ms, 0, false, paused, false});
  return id;
}

Scheduler::Entry* Scheduler::find(EntryId id) {
  for (auto& e : entries_)
    if (e.id == id && !e.removed) return &e;
  return nullptr;
}

void Scheduler::unschedule(EntryId id) {
  if (Entry* e = find(id)) e->removed = true;
}

void Scheduler::setPaused(EntryId id, bool paused) {
  if (Entry* e = find(id)) e->paused = paused;
}

bool Scheduler::isScheduled(EntryId id) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [id](const Entry& e) { return e.id == id && !e.removed; });
}

size_t Scheduler::size() const {
  return static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.removed; }));
}

void Scheduler::unscheduleAll() {
  for (auto& e : entries_) e.removed = true;
}

void Scheduler::update() {
  if (systems_) systems_();
  const int64_t now = clock().steadyMs();
  // Collect first, fire afterwards: callbacks may change the list.
  struct Due {
    EntryId id;
    double dt;
  };
  std::vector<Due> due;
  for (auto& e : entries_) {
    // A paused entry keeps its lastMs, so the paused time counts towards its interval and dt once
    // it resumes.
    if (e.removed || e.paused) continue;
    if (!e.started) {
      e.started = true;
      e.lastMs = now;
      continue;
    }
    if (now - e.lastMs >= e.intervalMs) {
      // dt is the time really passed: a 100 ms entry reached after 130 ms gets 0.13, and the extra
      // 30 ms are not carried over.
      due.push_back({e.id, static_cast<double>(now - e.lastMs) / 1000.0});
      e.lastMs = now;
    }
  }
  for (const Due& d : due) {
    // Looked up again by id, because a callback that schedules can make the vector move its
    // elements.
    Entry* e = find(d.id);
    if (!e) continue;     // removed by an earlier callback of this pass
    Callback cb = e->cb;  // the entry may go away while its callback runs
    cb(d.dt);
  }
  std::erase_if(entries_, [](const Entry& e) { return e.removed; });
}

}  // namespace lk::engine
