/*
 * Switches UI states through a map that holds one state per group. Setting a state awaits the old
 * one's `Close`, records the new one, then awaits its `Open`; closing yields, awaits `Close` and
 * only then erases the group. Errors from either coroutine are reported on the spot, so the map is
 * still updated. The asynchronous forms wrap these coroutines in pool tasks.
 */
#include "launcherkit/base/g_states.h"

#include <map>

#include "launcherkit/base/g_coros.h"
#include "runtime/Log.h"
#include "runtime/Traceback.h"

namespace lk {

namespace {

// gStates: group name -> the state open in that group.
std::map<std::string, UIState::Ref>& gStates() {
  static std::map<std::string, UIState::Ref> m;
  return m;
}

void reportCurrentError() {
  auto e = describeCurrentException();
  Traceback(e.message, e.trace);
}

// Runs a switch in a task of its own: one resume now, then the pool takes it over.
void startSwitch(Task<> body) {
  auto task = std::make_shared<TaskState>(std::move(body));
  std::string err;
  // A task whose first resume fails is logged and never reaches the pool.
  if (!task->resume(&err)) {
    print("resume error:", err);
    return;
  }
  gCoros_PushCo(task);
}

// Errors of `Open` and `Close` are caught further in, so this catches what `gStates_Set` itself
// raises, such as the error for a null state.
Task<> setProtected(UIState::Ref state, std::any arg) {
  try {
    co_await gStates_Set(std::move(state), std::move(arg));
  } catch (...) {
    reportCurrentError();
  }
}

Task<> closeProtected(UIState::Ref state) {
  try {
    co_await gStates_Close(std::move(state));
  } catch (...) {
    reportCurrentError();
  }
}

}  // namespace

Task<> gStates_Set(UIState::Ref state, std::any arg) {
  if (!state) Raise("gStates_Set: no state");
  // This reference keeps the old state alive after the map entry is overwritten, as the new
  // state's `Open` still receives it.
  UIState::Ref replaced = gStates_OpenIn(state->stateGroupName);
  if (replaced) {
    try {
      co_await replaced->Close();
    } catch (...) {
      reportCurrentError();
    }
  }
  // Recorded before it opens, so that its own Open already finds it.
  gStates()[state->stateGroupName] = state;
  try {
    co_await state->Open(std::move(arg), replaced);
  } catch (...) {
    reportCurrentError();
  }
}

void gStates_SetAsync(UIState::Ref state, std::any arg) {
  startSwitch(setProtected(std::move(state), std::move(arg)));
}

Task<> gStates_Close(UIState::Ref state) {
  if (!state) Raise("gStates_Close: no state");
  co_await gStates_CloseByGroupName(state->stateGroupName);
}

Task<> gStates_CloseByGroupName(std::string group) {
  co_await yield();
  // The state stays recorded while its Close runs.
  if (UIState::Ref open = gStates_OpenIn(group)) {
    try {
      co_await open->Close();
    } catch (...) {
      reportCurrentError();
    }
  }
  gStates().erase(group);
}

void gStates_CloseAsync(UIState::Ref state) { startSwitch(closeProtected(std::move(state))); }

UIState::Ref gStates_GetState(const std::string& name) {
  for (const auto& [group, state] : gStates())
    if (state && state->stateName == name) return state;
  return nullptr;
}

bool gStates_Exists(const std::string& name) { return gStates_GetState(name) != nullptr; }

Task<> gStates_WaitAppear(UIState::Ref state) {
  // The wait goes by name, not by object, so another state with the same name ends it too.
  const std::string name = state->stateName;
  while (!gStates_Exists(name)) co_await yield();
}

Task<> gStates_WaitDisappear(UIState::Ref state) {
  const std::string name = state->stateName;
  while (gStates_Exists(name)) co_await yield();
}

UIState::Ref gStates_OpenIn(const std::string& group) {
  auto it = gStates().find(group);
  return it == gStates().end() ? nullptr : it->second;
}

size_t gStates_Count() { return gStates().size(); }

void gStates_Reset() { gStates().clear(); }

}  // namespace lk
