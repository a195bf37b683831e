#pragma once
// UI states: pop-up screens and panels that open and close over the running scene, at most
// one open per group. Opening a state closes the one open in its group first.
//
// A state has a name (`stateName`), a group (`stateGroupName`) and two coroutines: `Open`,
// called with the first extra argument of the switch (or nothing) and the state it replaces
// in its group (or nothing), and `Close`. Either may yield (to wait for an animation), so
// the switches run inside pool tasks; the asynchronous forms start such a task themselves.
// The scripts passed further extra arguments that never reached `Open`; here a switch takes
// one argument only.
//
// Contract:
// - A state counts as open from the moment a switch records it, before its `Open` runs,
//   until a close has run its `Close` and forgotten it.
// - Errors in `Open` and `Close` go to Traceback (logged and reported); the switch completes
//   its bookkeeping all the same.
// - A close always yields once first, so it begins at the earliest one frame later.
// - Switches interleave at their yields only; each works on what is recorded when it
//   reaches each step.
#include <any>
#include <memory>
#include <string>

#include "runtime/Task.h"

namespace lk {

class UIState {
 public:
  using Ref = std::shared_ptr<UIState>;
  UIState(std::string name, std::string group)
      : stateName(std::move(name)), stateGroupName(std::move(group)) {}
  virtual ~UIState() = default;

  virtual Task<> Open(std::any arg, Ref replaced) = 0;
  virtual Task<> Close() = 0;

  const std::string stateName;
  const std::string stateGroupName;
};

// Closes whatever is open in the state's group, records `state` and opens it.
Task<> gStates_Set(UIState::Ref state, std::any arg = {});
// Starts gStates_Set in a task, runs it up to its first yield, then hands it to the pool.
void gStates_SetAsync(UIState::Ref state, std::any arg = {});
// Closes whatever is open in the state's group (which need not be `state`).
Task<> gStates_Close(UIState::Ref state);
Task<> gStates_CloseByGroupName(std::string group);
// Starts gStates_Close in a task; the close itself begins one frame later, in the pool.
void gStates_CloseAsync(UIState::Ref state);
// The open state with that name (any group), or nothing.
UIState::Ref gStates_GetState(const std::string& name);
bool gStates_Exists(const std::string& name);
// Returns once a state of that name is open, yielding once per frame until then.
Task<> gStates_WaitAppear(UIState::Ref state);
// Yields once per frame while a state of that name is open.
Task<> gStates_WaitDisappear(UIState::Ref state);

// The open state of a group, for tests; and forgetting every open state (end of a test).
UIState::Ref gStates_OpenIn(const std::string& group);
size_t gStates_Count();
void gStates_Reset();

}  // namespace lk
