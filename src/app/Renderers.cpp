#include "app/Renderers.h"

#include <cstdio>

#include "platform/Host.h"
#include "platform/audio/MixerAudio.h"
#include "platform/render/OffscreenRenderer.h"
#include "platform/render/WindowRenderer.h"

namespace lk::app {

namespace {

class Chosen final : public Renderers {
 public:
  std::string summary() const override {
    if (!shots) return {};
    return std::to_string(shots->written()) + " pictures of the screens in " + shots->dir();
  }
  void input() override {
    if (window) window->input();
  }
  std::shared_ptr<render::WindowRenderer> window;
  std::shared_ptr<render::ScreenshotWriter> shots;
};

}  // namespace

std::unique_ptr<Renderers> setUpRenderers(const RenderChoice& choice, std::string* error) {
  auto out = std::make_unique<Chosen>();
  auto& loop = host().loop;
  if (choice.window) {
    out->window = render::WindowRenderer::open(error);
    if (!out->window) return nullptr;
    auto w = out->window;
    loop.addRenderer([w] { w->frame(); });
    // Sound in the window; without an audio device the sounds are only recorded, as headless.
    std::string why;
    if (auto mixer = audio::MixerAudio::open(&why))
      host().director.getAudioEngine().setBackend(mixer);
    else
      std::fprintf(stderr, "launcher: sound is off, the sounds are only recorded: %s\n",
                   why.c_str());
  }
  if (!choice.screenshotDir.empty()) {
    out->shots = std::make_shared<render::ScreenshotWriter>(choice.screenshotDir);
    if (!out->shots->error().empty()) {
      if (error) *error = out->shots->error();
      return nullptr;
    }
    auto s = out->shots;
    loop.addRenderer([s] { s->frame(); });
  }
  return out;
}

}  // namespace lk::app
