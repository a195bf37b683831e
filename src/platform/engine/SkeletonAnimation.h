#pragma once
// The skeletal-animation player: a skeleton loaded from its data file and atlas, playing
// named animations on numbered tracks.
//
// Headless nothing is loaded or drawn: the node keeps the files it was made from and records
// every animation it was asked to play, so tests and the scene dump can see them.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Node.h"

namespace lk::engine {

struct TrackEntry {
  int track = 0;
  std::string animation;
  bool loop = false;
  friend bool operator==(const TrackEntry&, const TrackEntry&) = default;
};

class SkeletonAnimation : public Node {
 public:
  // The skeleton's byte form (".skel").
  static std::shared_ptr<SkeletonAnimation> createWithBinaryFile(const std::string& skeleton,
                                                                 const std::string& atlas,
                                                                 double scale = 1);
  // The skeleton's text form (".json").
  static std::shared_ptr<SkeletonAnimation> createWithJsonFile(const std::string& skeleton,
                                                               const std::string& atlas,
                                                               double scale = 1);
  SkeletonAnimation();
  std::string kind() const override { return "Skeleton"; }
  std::string describe() const override;

  void setAnimation(int track, const std::string& name, bool loop);
  void clearTracks() { tracks_.clear(); }
  // The animation now on the track, if any.
  const TrackEntry* getCurrent(int track) const;
  const std::vector<TrackEntry>& history() const { return history_; }
  void setOpacityModifyRGB(bool on) { opacityModifiesRgb_ = on; }
  bool isOpacityModifyRGB() const { return opacityModifiesRgb_; }
  const std::string& getSkeletonFile() const { return skeleton_; }
  const std::string& getAtlasFile() const { return atlas_; }
  bool isBinary() const { return binary_; }
  void load(bool binary, const std::string& skeleton, const std::string& atlas, double scale);

 protected:
  Ptr cloneSelf() const override;

 private:
  std::string skeleton_, atlas_;
  bool binary_ = true;
  double dataScale_ = 1;
  bool opacityModifiesRgb_ = true;
  std::map<int, TrackEntry> tracks_;
  std::vector<TrackEntry> history_;
};

}  // namespace lk::engine
