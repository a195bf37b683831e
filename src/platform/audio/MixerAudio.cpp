#include "platform/audio/MixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdarg>
// After <cstdarg>, which it needs and does not include; alone it declares no C linkage.
extern "C" {
#include <alsa/error.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/engine/EngineHooks.h"
#include "platform/fs/UnreadableFiles.h"

namespace lk::audio {

namespace {
constexpr int kChannels = 32;
int mixVolume(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * MIX_MAX_VOLUME)); }

// ALSA's library prints its errors straight to standard error: on a machine without a sound
// card, opening the device gives eight lines of its configuration's inner workings. While the
// device is being opened they are taken instead, and the first one, the cause, goes into the
// one line that says there is no sound. The handler is the opening thread's own, in front of
// ALSA's default one, so the errors ALSA silences itself stay silent, and a later error of the
// mixer's thread (a device lost while playing) is still printed, as ALSA's one line.
class OpeningDevice {
 public:
  OpeningDevice() : previous_(snd_lib_error_set_local(onError)) { first().clear(); }
  ~OpeningDevice() { snd_lib_error_set_local(previous_); }
  OpeningDevice(const OpeningDevice&) = delete;
  OpeningDevice& operator=(const OpeningDevice&) = delete;

  // What went wrong, with ALSA's first error when it gave one.
  static std::string failure(const char* what) {
    std::string text = what;
    if (!first().empty())
      text += text.find("ALSA") == std::string::npos ? " (ALSA: " + first() + ")"
                                                     : " (" + first() + ")";
    return text;
  }

 private:
  static std::string& first() {
    thread_local std::string text;
    return text;
  }
  static void onError(const char* /*file*/, int /*line*/, const char* /*function*/, int err,
                      const char* fmt, va_list args) {
    if (!first().empty()) return;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    first() = text;
    if (err != 0) first() += std::string(": ") + snd_strerror(err);
  }

  snd_local_error_handler_t previous_;
};

}  // namespace

std::shared_ptr<MixerAudio> MixerAudio::open(std::string* error) {
  OpeningDevice opening;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = OpeningDevice::failure(SDL_GetError());
    return nullptr;
  }
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    if (error) *error = OpeningDevice::failure(Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  auto m = std::shared_ptr<MixerAudio>(new MixerAudio());
  m->owners_.assign(static_cast<size_t>(Mix_AllocateChannels(kChannels)), -1);
  return m;
}

MixerAudio::~MixerAudio() {
  // Channels are halted before their chunks are freed, and the chunks go while the mixer is still
  // open.
  Mix_HaltChannel(-1);
  for (auto& [path, chunk] : chunks_) Mix_FreeChunk(chunk);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* MixerAudio::load(const std::string& fullPath) {
  if (fullPath.empty()) return nullptr;
  if (auto it = chunks_.find(fullPath); it != chunks_.end()) return it->second;
  if (failed_.count(fullPath)) return nullptr;
  // Loaded from a stream, so the mixer goes by the content and not by the ".mp3" name.
  // The stream is closed here: the mixer leaves one open when the content is no sound.
  SDL_RWops* rw = SDL_RWFromFile(fullPath.c_str(), "rb");
  Mix_Chunk* c = rw ? Mix_LoadWAV_RW(rw, 0) : nullptr;
  if (rw) SDL_RWclose(rw);
  if (!c) {
    failed_.insert(fullPath);
    engine::log("sound: cannot load " + fullPath + ": " + Mix_GetError());
    reportUnreadableFile(fullPath);
    return nullptr;
  }
  chunks_[fullPath] = c;
  return c;
}

// Gives a channel only while both tables agree on it, else -1. A finished sound keeps its entries
// until its channel is used again, which is why isPlaying also asks the mixer.
int MixerAudio::channelOf(int id) const {
  auto it = channels_.find(id);
  if (it == channels_.end()) return -1;
  const int ch = it->second;
  return ch >= 0 && ch < static_cast<int>(owners_.size()) && owners_[static_cast<size_t>(ch)] == id ? ch : -1;
}

void MixerAudio::play(int id, const std::string& fullPath, bool loop, double volume) {
  Mix_Chunk* c = load(fullPath);
  if (!c) return;
  // The first -1 asks for any free channel; a loop count of -1 repeats without end and 0 plays
  // once. With no channel free the result is -1 and the sound is skipped, leaving both tables as
  // they were.
  const int ch = Mix_PlayChannel(-1, c, loop ? -1 : 0);
  if (ch < 0 || ch >= static_cast<int>(owners_.size())) return;
  // The channel's earlier sound, if any, has finished: it no longer owns the channel.
  if (const int old = owners_[static_cast<size_t>(ch)]; old >= 0) channels_.erase(old);
  owners_[static_cast<size_t>(ch)] = id;
  channels_[id] = ch;
  Mix_Volume(ch, mixVolume(volume));
}

void MixerAudio::stop(int id) {
  if (const int ch = channelOf(id); ch >= 0) {
    Mix_HaltChannel(ch);
    owners_[static_cast<size_t>(ch)] = -1;
  }
  channels_.erase(id);
}

void MixerAudio::stopAll() {
  Mix_HaltChannel(-1);
  std::fill(owners_.begin(), owners_.end(), -1);
  channels_.clear();
}

void MixerAudio::setVolume(int id, double volume) {
  if (const int ch = channelOf(id); ch >= 0) Mix_Volume(ch, mixVolume(volume));
}

bool MixerAudio::isPlaying(int id) const {
  const int ch = channelOf(id);
  return ch >= 0 && Mix_Playing(ch) != 0;
}

void MixerAudio::preload(const std::string& fullPath) { load(fullPath); }

// Drops a file from the cache, so its next play loads it again. Looping sounds that use it are cut
// off too.
void MixerAudio::uncache(const std::string& fullPath) {
  auto it = chunks_.find(fullPath);
  if (it == chunks_.end()) return;
  // A chunk may not be freed while a channel plays it.
  for (size_t ch = 0; ch < owners_.size(); ++ch)
    if (Mix_GetChunk(static_cast<int>(ch)) == it->second && Mix_Playing(static_cast<int>(ch))) {
      Mix_HaltChannel(static_cast<int>(ch));
      if (owners_[ch] >= 0) channels_.erase(owners_[ch]);
      owners_[ch] = -1;
    }
  Mix_FreeChunk(it->second);
  chunks_.erase(it);
}

}  // namespace lk::audio
