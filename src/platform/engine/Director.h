#pragma once
// The Director runs one scene at a time and owns the engine's per-frame machinery: the
// scheduler, the action manager, the per-frame node updates and the touch dispatcher; and
// the engine's registries: the texture and sprite-frame caches and the audio engine. There
// is one per host, so a fresh host starts with all of them empty.
//
// `runWithScene`/`replaceScene` take effect at once here (there is no transition); the old
// scene gets its exit events before the new one its enter events. `end()` asks the host to
// stop after the current frame. Work deferred with `defer` runs in the host loop's deferred
// phase, after the frame hook, so tree changes requested while the tree is being walked
// happen at a known point; nodes removed during the frame are released there too.
//
// In the scheduler phase the Director first moves every action on, then calls the nodes'
// per-frame updates, then fires the scheduler's due entries.
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/Action.h"
#include "platform/engine/AudioEngine.h"
#include "platform/engine/GLView.h"
#include "platform/engine/Node.h"
#include "platform/engine/Scheduler.h"
#include "platform/engine/TextureCache.h"
#include "platform/engine/Touch.h"
#include "platform/engine/Types.h"

namespace lk::engine {

class Director {
 public:
  Director();
  Director(const Director&) = delete;
  Director& operator=(const Director&) = delete;
  ~Director();

  // The Director of the live host; nullptr while it is being torn down.
  static Director* current();

  void runWithScene(std::shared_ptr<Scene> scene);
  void replaceScene(std::shared_ptr<Scene> scene);
  std::shared_ptr<Scene> getRunningScene() const { return running_; }

  void end() { ended_ = true; }
  bool isEnded() const { return ended_; }

  Scheduler& getScheduler() { return scheduler_; }
  ActionManager& getActionManager() { return actions_; }
  TouchDispatcher& getTouchDispatcher() { return touches_; }
  TextureCache& getTextureCache() { return textures_; }
  SpriteFrameCache& getSpriteFrameCache() { return frames_; }
  AudioEngine& getAudioEngine() { return audio_; }

  Size getVisibleSize() const { return visibleSize_; }
  void setVisibleSize(Size s) { visibleSize_ = s; }
  Vec2 getVisibleOrigin() const { return {}; }
  // The view's frame size and design resolution; changing them sets the visible size.
  GLView& getOpenGLView() { return view_; }
  Size getWinSize() const { return view_.getDesignResolutionSize(); }

  void defer(std::function<void()> fn) { deferred_.push_back(std::move(fn)); }
  void flushDeferred();
  size_t deferredCount() const { return deferred_.size(); }

  // Keeps a removed node alive until the deferred phase.
  void retire(Node::Ptr node) { retired_.push_back(std::move(node)); }

  // Per-frame node updates (Node::scheduleUpdate).
  void addUpdateNode(const Node::Ptr& node);
  size_t updateNodeCount() const;

 private:
  void frameSystems();
  std::shared_ptr<Scene> running_;
  Scheduler scheduler_;
  ActionManager actions_;
  TouchDispatcher touches_;
  TextureCache textures_;
  SpriteFrameCache frames_;
  AudioEngine audio_;
  std::vector<Node::WeakPtr> updateNodes_;
  int64_t lastUpdateMs_ = -1;
  Size visibleSize_{1280, 720};
  GLView view_{[this](Size visible) { visibleSize_ = visible; }};
  bool ended_ = false;
  std::vector<std::function<void()>> deferred_;
  std::vector<Node::Ptr> retired_;
};

}  // namespace lk::engine
