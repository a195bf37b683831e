#pragma once
// What the running scene shows, as a flat list of drawing steps in design units.
//
// The scene is walked in drawing order (children below z 0, the node, the other children;
// hidden nodes hide their subtree) and each node adds what it shows: panels their solid
// colour and background image, images and buttons their image over their content box
// (a button its pressed image while pressed, its disabled one while disabled, then its
// title), loading bars the filled part of their image, check boxes their box and, when
// selected, their cross, texts and labels their text, edit boxes their text (password
// boxes as stars) or placeholder, skeletal animations a turning indicator. Opacity is
// passed down the tree (a child shows at its own opacity times its parent's); scale and
// position come from the node transforms, scrolled inner areas included. Clipping panels and
// scroll views bracket their children with a clip step.
//
// The list says everything a renderer draws, so two equal lists make equal pictures: renderers
// compare a frame's list with the last one drawn and draw nothing when they are equal.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Node.h"
#include "platform/engine/Types.h"
#include "platform/engine/ui/Widget.h"

namespace lk::render {

struct DrawStep {
  enum class Kind { Fill, Image, Text, PushClip, PopClip, Spinner };
  Kind kind = Kind::Fill;
  // The rectangle on the screen, in design units (origin bottom-left, y up).
  engine::Rect box;
  engine::Color3B color;
  int opacity = 255;  // 0..255, the node's opacity times its ancestors'
  // Image: the full path of the decoded texture; the part of it shown, as a fraction of its
  // width taken from the left (or the right when `fromRight`).
  std::string image;
  double part = 1;
  bool fromRight = false;
  // Text: the text, its height in design units on the screen, its horizontal squeeze (the
  // width scale over the height scale), where it sits in `box`, and whether it wraps at the
  // box's width.
  std::string text;
  double fontSize = 0;
  double squeeze = 1;
  engine::TextHAlignment hAlign = engine::TextHAlignment::Left;
  engine::TextVAlignment vAlign = engine::TextVAlignment::Top;
  bool wrap = false;
  // Text laid out around an anchor (labels that size themselves): the point of the text
  // that lies on `anchorAt`.
  bool anchored = false;
  engine::Vec2 anchor;
  engine::Vec2 anchorAt;
  // Spinner: which of its 12 steps is lit.
  int step = 0;
  friend bool operator==(const DrawStep&, const DrawStep&) = default;
};

using DrawList = std::vector<DrawStep>;

// The steps of `root` and its subtree. `nowMs` moves turning indicators on.
DrawList buildDrawList(const engine::Node& root, int64_t nowMs);
// The running scene's steps (empty when no scene runs).
DrawList buildRunningSceneDrawList();

}  // namespace lk::render
