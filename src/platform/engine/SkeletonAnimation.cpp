/*
 * Records which skeleton files a node was made from and which animations it was asked to play.
 * Both factories go through make() and load(), which only store their arguments. setAnimation()
 * feeds two records: the current entry of each track, which describe() and getCurrent() read, and
 * a history that only grows.
 */
#include "platform/engine/SkeletonAnimation.h"

namespace lk::engine {

namespace {
std::shared_ptr<SkeletonAnimation> make(bool binary, const std::string& skeleton,
                                        const std::string& atlas, double scale) {
  auto s = std::make_shared<SkeletonAnimation>();
  s->load(binary, skeleton, atlas, scale);
  return s;
}
}  // namespace

SkeletonAnimation::SkeletonAnimation() { setAnchorPoint({0.5, 0.5}); }

std::shared_ptr<SkeletonAnimation> SkeletonAnimation::createWithBinaryFile(
    const std::string& skeleton, const std::string& atlas, double scale) {
  return make(true, skeleton, atlas, scale);
}

std::shared_ptr<SkeletonAnimation> SkeletonAnimation::createWithJsonFile(
    const std::string& skeleton, const std::string& atlas, double scale) {
  return make(false, skeleton, atlas, scale);
}

void SkeletonAnimation::load(bool binary, const std::string& skeleton, const std::string& atlas,
                             double scale) {
  binary_ = binary;
  skeleton_ = skeleton;
  atlas_ = atlas;
  dataScale_ = scale;
}

std::string SkeletonAnimation::describe() const {
  std::string s = skeleton_;
  // The map is ordered, so tracks are listed by ascending number, e.g. hero.skel track 0 "run"
  // loop.
  for (const auto& [track, e] : tracks_)
    s += " track " + std::to_string(track) + " \"" + e.animation + "\"" + (e.loop ? " loop" : "");
  return s;
}

void SkeletonAnimation::setAnimation(int track, const std::string& name, bool loop) {
  TrackEntry e{track, name, loop};
  // A new animation replaces the one on its track at once: "run" then "walk" on track 0 leaves one
  // track entry but two in the history.
  tracks_[track] = e;
  history_.push_back(e);
}

// The pointer leads into tracks_: a later setAnimation() on that track changes what it shows, and
// clearTracks() invalidates it.
const TrackEntry* SkeletonAnimation::getCurrent(int track) const {
  auto it = tracks_.find(track);
  return it == tracks_.end() ? nullptr : &it->second;
}

Node::Ptr SkeletonAnimation::cloneSelf() const {
  auto s = std::make_shared<SkeletonAnimation>();
  s->skeleton_ = skeleton_;
  s->atlas_ = atlas_;
  s->binary_ = binary_;
  s->dataScale_ = dataScale_;
  s->opacityModifiesRgb_ = opacityModifiesRgb_;
  // The clone takes over the current tracks but not history_, so its record of requests starts
  // empty.
  s->tracks_ = tracks_;
  return s;
}

}  // namespace lk::engine
