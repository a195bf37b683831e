#pragma once
// The desktop host's choice of renderers: the window (`--window`) and pictures of the screens
// (`--screenshot DIR`), added to the host loop's input and render phases.
#include <memory>
#include <string>

namespace lk::app {

struct RenderChoice {
  bool window = false;
  std::string screenshotDir;  // "" for none
};

// What the host keeps while it runs; says at the end how many pictures were written.
class Renderers {
 public:
  virtual ~Renderers() = default;
  virtual std::string summary() const = 0;
  // The window's part of the input phase (nothing without a window).
  virtual void input() = 0;
};

// Sets up what `choice` asks for; nothing (and `error`) when the window cannot be opened or the
// picture folder cannot be made.
std::unique_ptr<Renderers> setUpRenderers(const RenderChoice& choice, std::string* error);

}  // namespace lk::app
