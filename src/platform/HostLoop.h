#pragma once
// The host's frame loop: one frame of the whole process, in a fixed order.
//
// The phase order of one frame, written here once:
//   1. input        - window events become touches (window mode only)
//   2. completions  - HTTP, socket and asset-manager completions are delivered
//   3. scheduler    - the engine scheduler fires its due entries
//   4. frame hook   - the function given to mainLoopCallback (the package's gUpdate)
//   5. deferred     - tree changes and deletions queued during the frame
//   6. render       - the renderer draws (or, headless, dumps) the running scene
// Completions come before the scheduler and the hook so that a callback's result is seen by
// the tasks in the same frame; deferred work comes after everything that may walk the tree.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lk {

class HostLoop {
 public:
  using Fn = std::function<void()>;
  using SourceId = uint64_t;

  // A completion source is polled once per frame in phase 2 (HTTP client, network client,
  // asset manager). Sources are polled in the order they were added.
  SourceId addCompletionSource(std::string name, Fn poll);
  void removeCompletionSource(SourceId id);

  void setInput(Fn input) { input_ = std::move(input); }
  // The render phase: one renderer, or several (the scene dump, pictures, the window), which
  // run in the order they were added.
  void setRenderer(Fn render) {
    renders_.clear();
    if (render) renders_.push_back(std::move(render));
  }
  void addRenderer(Fn render) {
    if (render) renders_.push_back(std::move(render));
  }
  // The hook is first called in the frame after the one it was set in.
  void setFrameHook(Fn hook);
  bool hasFrameHook() const { return static_cast<bool>(hook_); }

  // One frame: the clock's frame counter moves, then the six phases run.
  void runFrame();

  // Runs frames until the Director ends the app, `maxFrames` frames have run (0: no limit)
  // or `until` returns true. When `paced`, frames are spaced at 60 per second on the real
  // clock; otherwise they run as fast as they can. Returns the number of frames run.
  uint64_t run(uint64_t maxFrames, bool paced, const std::function<bool()>& until = {});

 private:
  struct Source {
    SourceId id;
    std::string name;
    Fn poll;
    bool removed;
  };
  std::vector<Source> sources_;
  SourceId nextId_ = 1;
  Fn input_, hook_;
  std::vector<Fn> renders_;
  uint64_t hookFrame_ = 0;
};

}  // namespace lk
