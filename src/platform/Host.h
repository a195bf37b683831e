#pragma once
// The app's native part as one object: the frame loop, the Director and the host
// application around the launcher (target platform, host bridges). There is one Host
// per process; tests replace it whole with `resetHost()` so that nothing leaks between them.
#include <functional>
#include <memory>

#include "platform/HostLoop.h"
#include "platform/engine/Director.h"
#include "platform/http/HttpClient.h"
#include "platform/host/HostApp.h"

namespace lk {

struct Host {
  HostLoop loop;
  engine::Director director;
  // Declared after the loop it registers with, so it goes first when the Host is dropped:
  // transfers under way end without their callbacks.
  HttpClient http{loop};
  bridge::HostApp app;  // the host application: target platform and the host bridges
};

Host& host();
// Drops the current Host (its scene, scheduler entries and sources) and starts a fresh one.
void resetHost();

// The native frame hook: `fn` is called once per frame, without arguments.
void mainLoopCallback(std::function<void()> fn);

}  // namespace lk
