#pragma once
// The audio engine's backend in a window: sounds played through SDL2_mixer, one mixer channel
// per sound, each file loaded once (preloaded files stay loaded until they are released).
//
// Files are told apart by their content, not their name: the shipped sounds are PCM WAV data
// kept under the ".mp3" names the screens ask for, and a real MP3 (or OGG) at such a name
// plays the same. A file that cannot be loaded is logged once and its plays end at once.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/AudioEngine.h"

struct Mix_Chunk;

namespace lk::audio {

class MixerAudio final : public engine::AudioBackend {
 public:
  // Opens the audio device; nothing (and `error`, one line with ALSA's cause when ALSA gave
  // one) when there is none. ALSA's own error lines never reach standard error as they are.
  static std::shared_ptr<MixerAudio> open(std::string* error);
  ~MixerAudio() override;

  void play(int id, const std::string& fullPath, bool loop, double volume) override;
  void stop(int id) override;
  void stopAll() override;
  void setVolume(int id, double volume) override;
  bool isPlaying(int id) const override;
  void preload(const std::string& fullPath) override;
  void uncache(const std::string& fullPath) override;

 private:
  MixerAudio() = default;
  Mix_Chunk* load(const std::string& fullPath);
  int channelOf(int id) const;
  std::map<std::string, Mix_Chunk*> chunks_;
  std::set<std::string> failed_;
  std::map<int, int> channels_;  // sound id -> mixer channel
  std::vector<int> owners_;      // mixer channel -> the sound id playing on it, or -1
};

}  // namespace lk::audio
