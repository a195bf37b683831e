#include "platform/HostLoop.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "platform/Host.h"

namespace lk {

HostLoop::SourceId HostLoop::addCompletionSource(std::string name, Fn poll) {
  SourceId id = nextId_++;
  sources_.push_back({id, std::move(name), std::move(poll), false});
  return id;
}

void HostLoop::removeCompletionSource(SourceId id) {
  for (auto& s : sources_)
    if (s.id == id) s.removed = true;
}

void HostLoop::setFrameHook(Fn hook) {
  hook_ = std::move(hook);
  hookFrame_ = clock().frame();
}

void HostLoop::runFrame() {
  clock().beginFrame();
  auto& director = host().director;

  if (input_) input_();

  for (size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i].removed) continue;
    Fn poll = sources_[i].poll;  // a poll may add sources
    poll();
  }
  std::erase_if(sources_, [](const Source& s) { return s.removed; });

  director.getScheduler().update();

  // A hook set during this frame runs from the next one: the package that registers it is
  // still loading.
  if (hook_ && hookFrame_ != clock().frame()) {
    Fn hook = hook_;
    hook();
  }

  director.flushDeferred();

  for (const auto& render : renders_) render();
}

uint64_t HostLoop::run(uint64_t maxFrames, bool paced, const std::function<bool()>& until) {
  using namespace std::chrono;
  const auto period = duration_cast<steady_clock::duration>(duration<double>(1.0 / 60.0));
  auto next = steady_clock::now();
  uint64_t n = 0;
  while (!host().director.isEnded() && (maxFrames == 0 || n < maxFrames)) {
    if (until && until()) break;
    runFrame();
    ++n;
    if (paced) {
      next += period;
      auto now = steady_clock::now();
      if (next > now)
        std::this_thread::sleep_until(next);
      else
        next = now;  // we fell behind; do not try to catch up with a burst of frames
    }
  }
  return n;
}

}  // namespace lk
