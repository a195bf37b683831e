#pragma once
// The frame pump `gUpdate`: the package's work of one frame, registered with
// mainLoopCallback before anything else the package does.
//
// Order: the network client's pending work, one step of the network dispatch task, the
// keyed per-frame functions, one pass over the task pool, the network client again. The
// network steps go through NetPump; while no network client is installed they do nothing.
#include <functional>

namespace lk {

struct NetPump {
  std::function<void()> update;        // gNet:Update()
  std::function<void()> dispatchStep;  // one resume of gNetCoro
};

void setNetPump(NetPump pump);
void gUpdate();

}  // namespace lk
