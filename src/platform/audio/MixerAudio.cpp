/*
 * Plays sounds under the caller's ids on SDL2_mixer channels. Two tables tie them together:
 * channels_ leads from id to channel and owners_ leads back, so a change to one needs the matching
 * change in the other. Decoded files stay in chunks_ by path, shared by the sounds that play them,
 * until uncache or the destructor frees them.
 */
#include "platform/audio/MixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "platform/engine/EngineHooks.h"

namespace lk::audio {

namespace {
constexpr int kChannels = 32;
// Maps 0..1 to the mixer's whole-number range and clamps the rest: with a MIX_MAX_VOLUME of 128,
// 0.5 gives 64 and 1.5 gives 128.
int mixVolume(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * MIX_MAX_VOLUME)); }
}  // namespace

std::shared_ptr<MixerAudio> MixerAudio::open(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = std::string("no sound: ") + SDL_GetError();
    return nullptr;
  }
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    if (error) *error = std::string("no sound: ") + Mix_GetError();
    // Balances the SDL_InitSubSystem above, as no object exists yet whose destructor would do it.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  auto m = std::shared_ptr<MixerAudio>(new MixerAudio());
  // Sized by the number of channels the mixer reports, which bounds the channel checks elsewhere.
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
