#pragma once
// Helpers for tests that look at rendered pictures: solid PNG files to load as images, and
// pixel comparisons with a tolerance for soft edges.
#include <string>

#include "platform/render/OffscreenRenderer.h"

namespace lk::test {

using Rgba = render::OffscreenRenderer::Rgba;

// Writes a PNG of one colour; returns false when it cannot be written.
bool writeSolidPng(const std::string& path, int width, int height, Rgba color);
// True when the colours differ by at most `tolerance` in each of red, green and blue.
bool near(Rgba a, Rgba b, int tolerance = 24);

}  // namespace lk::test
