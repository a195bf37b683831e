#pragma once
// Small value types of the engine: points, sizes, rectangles and colours.
//
// Coordinates follow the engine the launcher was written for: the origin is the bottom-left
// corner of the screen and y grows upwards; sizes are in design units, not pixels.
#include <cstdint>

namespace lk::engine {

struct Vec2 {
  double x = 0;
  double y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Vec2 origin;
  Size size;
  bool contains(Vec2 p) const {
    return p.x >= origin.x && p.x <= origin.x + size.width && p.y >= origin.y &&
           p.y <= origin.y + size.height;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Color3B {
  uint8_t r = 255;
  uint8_t g = 255;
  uint8_t b = 255;
  friend bool operator==(const Color3B&, const Color3B&) = default;
};

}  // namespace lk::engine
