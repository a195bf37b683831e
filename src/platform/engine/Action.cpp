/*
 * Moves nodes along over time. ActionManager::update adds up the seconds each entry has run and
 * passes them to advanceTo, where interval actions turn them into a fraction and Sequence and
 * Repeat share them out among their inner actions. An action must be started before it is
 * advanced, since start stores the target and the starting values. Removal only marks an entry and
 * the end of update erases it, so actions may add or remove others during the pass.
 */
#include "platform/engine/Action.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "platform/engine/EngineHooks.h"

namespace lk::engine {

std::shared_ptr<ScaleTo> ScaleTo::create(double duration, double sx, double sy) {
  return std::make_shared<ScaleTo>(duration, sx, sy);
}

// The scale is read at the start and not at creation, so inside a Sequence the action begins where
// the part before it left the node.
void ScaleTo::start(const Node::Ptr& target) {
  Action::start(target);
  fromX_ = target->getScaleX();
  fromY_ = target->getScaleY();
}

// Linear between the two scales: from 1 to 3, t = 0.5 gives 2. Under EaseBackOut t may pass 1, and
// the scale then overshoots for a while.
void ScaleTo::update(double t) {
  if (auto n = target()) n->setScale(fromX_ + (toX_ - fromX_) * t, fromY_ + (toY_ - fromY_) * t);
}

std::shared_ptr<ProgressTo> ProgressTo::create(double duration, double percent) {
  return std::make_shared<ProgressTo>(duration, percent);
}

void ProgressTo::start(const Node::Ptr& target) {
  Action::start(target);
  // A target that is not Progressable is left alone, though the action still takes its full time.
  if (auto* p = dynamic_cast<Progressable*>(target.get())) from_ = p->getPercent();
}

void ProgressTo::update(double t) {
  auto n = target();
  if (auto* p = dynamic_cast<Progressable*>(n.get())) p->setPercent(from_ + (to_ - from_) * t);
}

std::shared_ptr<DelayTime> DelayTime::create(double duration) {
  return std::make_shared<DelayTime>(duration);
}

std::shared_ptr<EaseBackOut> EaseBackOut::create(std::shared_ptr<IntervalAction> inner) {
  return std::make_shared<EaseBackOut>(std::move(inner));
}

void EaseBackOut::start(const Node::Ptr& target) {
  Action::start(target);
  // The inner action needs its own start, to hold the target and record its starting values.
  inner_->start(target);
}

double EaseBackOut::curve(double t) {
  // The usual back-out curve: it passes its end by about 10 percent before it settles.
  constexpr double kOvershoot = 1.70158;
  t -= 1;
  // At t = 0 this gives 0 and at t = 1 it gives 1; at 0.5 the shifted t is -0.5 and the result
  // about 1.088, already past the end.
  return t * t * ((kOvershoot + 1) * t + kOvershoot) + 1;
}

// Calls the inner update directly, because advanceTo would cap the fraction at 1 and cut off the
// overshoot.
void EaseBackOut::update(double t) { inner_->update(t >= 1 ? 1 : curve(t)); }

std::shared_ptr<CallFunc> CallFunc::create(std::function<void()> fn) {
  return std::make_shared<CallFunc>(std::move(fn));
}

void CallFunc::start(const Node::Ptr& target) {
  Action::start(target);
  // Armed again at each start, so under Repeat the function runs once per round.
  fired_ = false;
}

void CallFunc::advanceTo(double) {
  if (fired_) return;
  fired_ = true;
  if (fn_) fn_();
}

std::shared_ptr<Sequence> Sequence::create(std::vector<ActionPtr> parts) {
  return std::make_shared<Sequence>(std::move(parts));
}

Sequence::Sequence(std::vector<ActionPtr> parts) : parts_(std::move(parts)) {
  // Null parts go first, since the code below and advanceTo use each part without a check.
  std::erase(parts_, nullptr);
  for (const auto& p : parts_) duration_ += p->duration();
}

void Sequence::start(const Node::Ptr& target) {
  Action::start(target);
  current_ = 0;
  currentStarted_ = false;
}

// One call may cross several parts. With parts of 0.2 s, a CallFunc and 0.3 s, an elapsed time of
// 0.25 brings the first to its end, fires the function and moves the third to 0.05.
void Sequence::advanceTo(double elapsed) {
  double begin = 0;
  for (size_t i = 0; i < current_; ++i) begin += parts_[i]->duration();
  while (current_ < parts_.size()) {
    // Looked up again for each part, because the part before may have let the target go.
    auto target = this->target();
    if (!target) return;
    const ActionPtr part = parts_[current_];
    if (!currentStarted_) {
      part->start(target);
      currentStarted_ = true;
    }
    const double d = part->duration();
    const double local = elapsed - begin;
    if (local < d) {
      part->advanceTo(std::max(0.0, local));
      return;
    }
    part->advanceTo(d);
    begin += d;
    ++current_;
    currentStarted_ = false;
  }
}

std::shared_ptr<Repeat> Repeat::create(ActionPtr inner, unsigned times) {
  return std::make_shared<Repeat>(std::move(inner), times);
}

std::shared_ptr<RepeatForever> RepeatForever::create(ActionPtr inner) {
  return std::make_shared<RepeatForever>(std::move(inner));
}

double Repeat::duration() const {
  // An infinite length keeps the manager from ever finding the action at its end.
  if (times_ == 0) return std::numeric_limits<double>::infinity();
  return inner_->duration() * times_;
}

void Repeat::start(const Node::Ptr& target) {
  Action::start(target);
  done_ = 0;
  inner_->start(target);
}

void Repeat::advanceTo(double elapsed) {
  auto target = this->target();
  if (!target) return;
  const double d = inner_->duration();
  if (d <= 0) {
    // An inner action without length runs once per frame when repeated forever, else all its
    // rounds at once; it must not spin the frame.
    if (times_ == 0) {
      inner_->start(target);
      inner_->advanceTo(0);
      return;
    }
    while (done_ < times_) {
      inner_->start(target);
      inner_->advanceTo(0);
      ++done_;
    }
    return;
  }
  // With an inner length of 0.5 and 1.2 s elapsed, two rounds are due: the inner action is ended
  // and started again twice, then moved to 0.2.
  const double rounds = std::floor(elapsed / d);
  while (static_cast<double>(done_) < rounds) {
    inner_->advanceTo(d);
    ++done_;
    // Returns before the restart, so the inner action stays at its end after the last round.
    if (times_ != 0 && done_ >= times_) return;
    inner_->start(target);
  }
  inner_->advanceTo(std::max(0.0, elapsed - d * done_));
}

bool ActionManager::sameTarget(const Entry& e, const Node& n) {
  // A target that is gone locks to null, which matches no node.
  return e.target.lock().get() == &n;
}

void ActionManager::add(ActionPtr action, const Node::Ptr& target) {
  if (!action || !target) return;
  // Started at once, so starting values are those of this moment, and time counts from the clock
  // reading stored below.
  action->start(target);
  entries_.push_back(Entry{std::move(action), target, clock().steadyMs(), 0.0, false});
}

void ActionManager::remove(const ActionPtr& action) {
  for (auto& e : entries_)
    if (e.action == action) e.removed = true;
}

void ActionManager::removeAllFor(const Node& target) {
  for (auto& e : entries_)
    if (sameTarget(e, target)) e.removed = true;
}

size_t ActionManager::countFor(const Node& target) const {
  return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return !e.removed && sameTarget(e, target);
  }));
}

size_t ActionManager::size() const {
  return static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.removed; }));
}

void ActionManager::update() {
  const int64_t now = clock().steadyMs();
  // Actions added while this pass runs wait for the next frame; the vector may grow, so
  // entries are reached by index after every call into an action.
  const size_t n = entries_.size();
  for (size_t i = 0; i < n; ++i) {
    if (entries_[i].removed) continue;
    auto target = entries_[i].target.lock();
    if (!target) {
      entries_[i].removed = true;
      continue;
    }
    if (!target->isRunning()) {
      // The stamp moves on without adding to elapsed, so time spent not running is not made up
      // later in one jump.
      entries_[i].lastMs = now;
      continue;
    }
    entries_[i].elapsed += static_cast<double>(now - entries_[i].lastMs) / 1000.0;
    entries_[i].lastMs = now;
    const ActionPtr action = entries_[i].action;
    const double d = action->duration();
    // Keeps advanceTo within its range: a 0.15 s action reached at 0.17 gets exactly 0.15, and is
    // then removed below.
    const double elapsed = std::min(entries_[i].elapsed, d);
    const bool ok = guardedCall([&] { action->advanceTo(elapsed); });
    if (!ok || elapsed >= d) entries_[i].removed = true;
  }
  std::erase_if(entries_, [](const Entry& e) { return e.removed; });
}

}  // namespace lk::engine
