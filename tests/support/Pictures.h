#pragma once
// Helpers for tests that look at rendered pictures: solid PNG files to load as images, pixel
// comparisons with a tolerance for soft edges, and the ink of a region, to look for a shape in.
#include <string>
#include <vector>

#include "platform/engine/Node.h"
#include "platform/render/OffscreenRenderer.h"

namespace lk::test {

using Rgba = render::OffscreenRenderer::Rgba;

// Writes a PNG of one colour; returns false when it cannot be written.
bool writeSolidPng(const std::string& path, int width, int height, Rgba color);
// True when the colours differ by at most `tolerance` in each of red, green and blue.
bool near(Rgba a, Rgba b, int tolerance = 24);
// The contrast of two colours as readers see it: (lighter + 0.05) / (darker + 0.05) of their
// relative luminances (sRGB), from 1 (the same) to 21 (black on white). Body text wants 4.5.
double contrastRatio(Rgba a, Rgba b);

// The ink of a region of a picture: which of its pixels differ from another picture of the
// same scene without what was drawn there. x, y (from the top) and the size are in pixels.
struct Ink {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<bool> on;  // row by row
  bool at(int px, int py) const { return on[static_cast<size_t>(py * width + px)]; }
  int count() const;
};
Ink inkBetween(const render::OffscreenRenderer& drawn, const render::OffscreenRenderer& without,
               int x, int y, int width, int height, int tolerance = 24);
// The smallest part of the ink that holds all of it (width 0 when there is none).
Ink trimmed(const Ink& ink);
// Whether `pattern` lies somewhere in `ink`: at some offset at most `slack` of the pattern's
// pixels disagree (ink where it has none, or none where it has ink).
bool containsPattern(const Ink& ink, const Ink& pattern, double slack = 0.05);
// The smallest box (pixels, y from the top) of what `node` draws in the running scene: the
// scene painted into `picture` with it, against the same scene painted into `without` with it
// hidden. Both pictures are 1280x720.
// With LK_TEST_PICTURES=DIR set, keeps `picture` there as NAME.png, for a person to look at
// what a test saw; otherwise does nothing.
void keepPicture(render::OffscreenRenderer& picture, const std::string& name);
Ink inkOfNode(render::OffscreenRenderer& picture, render::OffscreenRenderer& without,
              engine::Node& node);

}  // namespace lk::test
