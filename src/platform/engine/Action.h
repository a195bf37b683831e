#pragma once
// Timed actions, run on a node by the Director's action manager.
//
// An action is started on its target when `Node::runAction` is called and then moved on once
// per frame, in the scheduler phase, by the time the steady clock advanced since the last
// frame; time does not pass for it while its target is not running. So a 0.15 s action run
// during frame F is at its end in the first frame whose clock is 150 ms past the moment it
// was run, and tests can look at it frame by frame on the virtual clock.
//
// Interval actions map the elapsed time to t in [0, 1] and `update(t)`; instant actions
// (CallFunc) act when reached; Sequence runs its parts one after another; Repeat and
// RepeatForever start their inner action again each time it ends. An action whose target has
// gone away is dropped. An error raised inside a CallFunc goes to the engine's error hook and
// ends that action.
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "platform/engine/Node.h"

namespace lk::engine {

class Action {
 public:
  virtual ~Action() = default;
  // Total length in seconds; infinity for an action that repeats forever.
  virtual double duration() const = 0;
  // Called when the action starts (again) on a target.
  virtual void start(const Node::Ptr& target) { target_ = target; }
  // Moves the action to `elapsed` seconds after its start, 0 <= elapsed <= duration().
  virtual void advanceTo(double elapsed) = 0;
  int getTag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

 protected:
  Node::Ptr target() const { return target_.lock(); }

 private:
  Node::WeakPtr target_;
  int tag_ = -1;
};

using ActionPtr = std::shared_ptr<Action>;

// A node whose progress an action can move (the loading bar).
class Progressable {
 public:
  virtual ~Progressable() = default;
  virtual double getPercent() const = 0;
  virtual void setPercent(double percent) = 0;
};

class IntervalAction : public Action {
 public:
  explicit IntervalAction(double duration) : duration_(duration > 0 ? duration : 0) {}
  double duration() const override { return duration_; }
  void advanceTo(double elapsed) override {
    update(duration_ > 0 ? std::min(1.0, elapsed / duration_) : 1.0);
  }
  // t runs from 0 at the start to 1 at the end.
  virtual void update(double t) = 0;

 private:
  double duration_;
};

class ScaleTo : public IntervalAction {
 public:
  static std::shared_ptr<ScaleTo> create(double duration, double scale) {
    return create(duration, scale, scale);
  }
  static std::shared_ptr<ScaleTo> create(double duration, double sx, double sy);
  ScaleTo(double duration, double sx, double sy) : IntervalAction(duration), toX_(sx), toY_(sy) {}
  void start(const Node::Ptr& target) override;
  void update(double t) override;

 private:
  double fromX_ = 1, fromY_ = 1, toX_, toY_;
};

// Moves a Progressable from its percent at the start to `percent`.
class ProgressTo : public IntervalAction {
 public:
  static std::shared_ptr<ProgressTo> create(double duration, double percent);
  ProgressTo(double duration, double percent) : IntervalAction(duration), to_(percent) {}
  void start(const Node::Ptr& target) override;
  void update(double t) override;

 private:
  double from_ = 0, to_;
};

class DelayTime : public IntervalAction {
 public:
  static std::shared_ptr<DelayTime> create(double duration);
  using IntervalAction::IntervalAction;
  void update(double) override {}
};

// The inner action's time bent by a curve that overshoots its end and settles back.
class EaseBackOut : public IntervalAction {
 public:
  static std::shared_ptr<EaseBackOut> create(std::shared_ptr<IntervalAction> inner);
  explicit EaseBackOut(std::shared_ptr<IntervalAction> inner)
      : IntervalAction(inner->duration()), inner_(std::move(inner)) {}
  void start(const Node::Ptr& target) override;
  void update(double t) override;
  static double curve(double t);

 private:
  std::shared_ptr<IntervalAction> inner_;
};

class CallFunc : public Action {
 public:
  static std::shared_ptr<CallFunc> create(std::function<void()> fn);
  explicit CallFunc(std::function<void()> fn) : fn_(std::move(fn)) {}
  double duration() const override { return 0; }
  void start(const Node::Ptr& target) override;
  void advanceTo(double) override;

 private:
  std::function<void()> fn_;
  bool fired_ = false;
};

class Sequence : public Action {
 public:
  static std::shared_ptr<Sequence> create(std::vector<ActionPtr> parts);
  explicit Sequence(std::vector<ActionPtr> parts);
  double duration() const override { return duration_; }
  void start(const Node::Ptr& target) override;
  void advanceTo(double elapsed) override;

 private:
  std::vector<ActionPtr> parts_;
  double duration_ = 0;
  size_t current_ = 0;  // the part running now; parts before it have ended
  bool currentStarted_ = false;
};

// Runs the inner action `times` times, or forever when `times` is 0.
class Repeat : public Action {
 public:
  static std::shared_ptr<Repeat> create(ActionPtr inner, unsigned times);
  Repeat(ActionPtr inner, unsigned times) : inner_(std::move(inner)), times_(times) {}
  double duration() const override;
  void start(const Node::Ptr& target) override;
  void advanceTo(double elapsed) override;

 private:
  ActionPtr inner_;
  unsigned times_;
  unsigned done_ = 0;  // rounds finished
};

class RepeatForever : public Repeat {
 public:
  static std::shared_ptr<RepeatForever> create(ActionPtr inner);
  explicit RepeatForever(ActionPtr inner) : Repeat(std::move(inner), 0) {}
};

// Runs every action of every running node; owned by the Director.
class ActionManager {
 public:
  void add(ActionPtr action, const Node::Ptr& target);
  void remove(const ActionPtr& action);
  void removeAllFor(const Node& target);
  size_t countFor(const Node& target) const;
  size_t size() const;
  // One frame: moves every action on by the time passed since the last frame.
  void update();

 private:
  struct Entry {
    ActionPtr action;
    Node::WeakPtr target;
    int64_t lastMs;
    double elapsed;
    bool removed;
  };
  static bool sameTarget(const Entry& e, const Node& n);
  std::vector<Entry> entries_;
};

}  // namespace lk::engine
