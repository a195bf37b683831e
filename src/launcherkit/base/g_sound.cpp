/*
 * Starts, mutes and forgets sounds by the integer ids that the audio engine hands out. Loading
 * puts one shared manager in the environment, then `init` reads the stored switches over the
 * defaults and starts the clean-up tick. The switches act through volume, so a muted sound keeps
 * its id and its place. Effects are tracked in a list and a map that change together, while the
 * music has a single id, where -1 means none.
 */
#include "launcherkit/base/g_sound.h"

#include <algorithm>

#include "launcherkit/base/g_coros.h"
#include "platform/Host.h"
#include "platform/store/UserDefaults.h"
#include "runtime/Env.h"
#include "runtime/ModuleCache.h"

namespace lk {

namespace {
engine::AudioEngine& audio() { return host().director.getAudioEngine(); }
}  // namespace

void GSound::registerModule() {
  if (modules().canLoad(kModule)) return;
  modules().registerLoader(kModule, [](const std::string&) -> std::any {
    load();
    return {};
  });
}

std::shared_ptr<GSound> GSound::global() { return env().get<GSound>(kGlobal); }

std::shared_ptr<GSound> GSound::load() {
  auto s = global();
  if (!s) {
    s = std::make_shared<GSound>();
    env().set(kGlobal, s);
  }
  s->bEffectOn = true;
  s->bMusicOn = true;
  s->g_AudioIds.clear();
  s->g_AudioInfos.clear();
  s->init();
  return s;
}

void GSound::init() {
  auto& scheduler = host().director.getScheduler();
  // A repeated load runs `init` again on the same manager, and without this test each load would
  // add another clean-up entry.
  if (!scheduler.isScheduled(cleanUpEntry_)) {
    // The entry holds only a weak pointer, so the scheduler does not keep the manager alive and a
    // tick after its end does nothing.
    std::weak_ptr<GSound> weak = weak_from_this();
    cleanUpEntry_ = scheduler.schedule(
        [weak](double) {
          if (auto s = weak.lock()) s->cleanUp();
        },
        1.0);
  }
  bEffectOn = userDefaults().getBoolForKey("effect", true);
  bMusicOn = userDefaults().getBoolForKey("music", true);
  preloadBgm(kBgmPath);
  preloadEffect(kClickPath);
}

void GSound::cleanUp() {
  if (g_AudioIds.empty()) return;
  std::vector<int> kept;
  for (int id : g_AudioIds) {
    if (audio().getState(id) != engine::AudioState::Error)
      kept.push_back(id);
    else
      g_AudioInfos.erase(id);
  }
  g_AudioIds = std::move(kept);
}

void GSound::shutdown() {
  host().director.getScheduler().unschedule(cleanUpEntry_);
  cleanUpEntry_ = 0;
}

void GSound::setEffectOn(bool on) {
  if (bEffectOn == on) return;
  bEffectOn = on;
  // Effects already playing are muted rather than stopped, so switching on again makes them
  // audible wherever they have got to.
  for (int id : g_AudioIds) audio().setVolume(id, on ? 1.0 : 0.0);
  userDefaults().setBoolForKey("effect", on);
}

void GSound::setMusicOn(bool on) {
  if (bMusicOn == on) return;
  bMusicOn = on;
  if (on)
    resumeBgm();
  else
    pauseBgm();
  userDefaults().setBoolForKey("music", on);
}

int GSound::playBgm(std::optional<std::string> path, std::optional<bool> loop) {
  const bool looping = loop.value_or(true);
  const std::string p = path.value_or(soundPath_);
  // Asking for the path already playing returns its id without restarting it, and the new loop
  // argument is then ignored. After `stopBgm` the id is -1, so the same path starts afresh.
  if (p == soundPath_ && bgmSoundID_ != -1) return bgmSoundID_;
  if (bgmSoundID_ != -1) audio().stop(bgmSoundID_);
  bgmSoundID_ = audio().play2d(p, looping);
  // Music started while the switch is off runs silently, which is why `setMusicOn(true)` only has
  // to raise the volume.
  audio().setVolume(bgmSoundID_, bMusicOn ? 1.0 : 0.0);
  soundPath_ = p;
  return bgmSoundID_;
}

int GSound::playEffect(const std::string& path, bool loop) {
  const int id = audio().play2d(path, loop);
  g_AudioIds.push_back(id);
  // The trace skips its innermost frame and keeps at most 32; the state stays -1 until `getStat`
  // asks the engine.
  g_AudioInfos[id] = AudioInfo{path, boost::stacktrace::stacktrace(1, 32), loop, -1};
  if (!bEffectOn) audio().setVolume(id, 0.0);
  return id;
}

void GSound::stopEffect(std::optional<int> id) {
  if (!id) return;
  audio().stop(*id);
  std::erase(g_AudioIds, *id);
  g_AudioInfos.erase(*id);
}

void GSound::stopAll() {
  g_AudioIds.clear();
  g_AudioInfos.clear();
  stopBgm();
  audio().stopAll();
}

void GSound::resumeBgm() { audio().setVolume(bgmSoundID_, 1.0); }
void GSound::pauseBgm() { audio().setVolume(bgmSoundID_, 0.0); }

void GSound::stopBgm() {
  // The id is copied for the task because the member is reset to -1 before the task runs.
  const int id = bgmSoundID_;
  go([id] { audio().stop(id); });
  bgmSoundID_ = -1;
  soundPath_.clear();
}

void GSound::preloadBgm(const std::string& path) { audio().preload(path); }
void GSound::preloadEffect(const std::string& path) { audio().preload(path); }
void GSound::UnPreloadMusic(const std::string& path) { audio().uncache(path); }

void GSound::Close() {
  UnPreloadMusic(kBgmPath);
  UnPreloadMusic(kClickPath);
}

std::optional<int> GSound::clickSound() {
  if (!bEffectOn) return std::nullopt;
  return audio().play2d(kClickPath, false, 0.6);
}

std::map<int, AudioInfo> GSound::getStat() {
  std::map<int, AudioInfo> out;
  for (int id : g_AudioIds) {
    auto it = g_AudioInfos.find(id);
    if (it == g_AudioInfos.end()) continue;
    it->second.state = static_cast<int>(audio().getState(id));
    out[id] = it->second;
  }
  return out;
}

}  // namespace lk
