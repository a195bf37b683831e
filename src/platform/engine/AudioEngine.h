#pragma once
// The audio engine: music and effects by file path, each play with its own id.
//
// It keeps every sound it was asked to play with its volume and loop flag, and records each
// call, so tests can check what was asked. Headless it plays nothing, and a sound that does
// not loop ends after its length (1 s unless set with `setClipLength`) on the steady clock.
// With a backend (the window's mixer, AudioBackend below) every call is also played, files
// found through the search paths, and a sound that does not loop ends when the backend has
// finished it. From then on its id no longer exists and its state is Error (-1), as the engine
// reports for a sound that has ended or failed.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lk::engine {

// What plays the sounds; ids are the engine's.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual void play(int id, const std::string& fullPath, bool loop, double volume) = 0;
  virtual void stop(int id) = 0;
  virtual void stopAll() = 0;
  virtual void setVolume(int id, double volume) = 0;
  // False once the sound has finished or could not be played.
  virtual bool isPlaying(int id) const = 0;
  virtual void preload(const std::string& fullPath) = 0;
  virtual void uncache(const std::string& fullPath) = 0;
};

enum class AudioState { Error = -1, Initializing = 0, Playing = 1, Paused = 2 };

struct AudioCall {
  std::string op;  // "play", "stop", "stopAll", "volume", "preload", "uncache"
  std::string path;
  int id = -1;
  bool loop = false;
  double volume = 0;
};

class AudioEngine {
 public:
  static constexpr int kInvalidId = -1;

  int play2d(const std::string& path, bool loop = false, double volume = 1.0);
  void stop(int id);
  void stopAll();
  void setVolume(int id, double volume);
  double getVolume(int id) const;
  AudioState getState(int id) const;
  void preload(const std::string& path);
  void uncache(const std::string& path);
  bool isPreloaded(const std::string& path) const { return preloaded_.count(path) != 0; }

  // Plays every later call through `backend` (nothing: headless again).
  void setBackend(std::shared_ptr<AudioBackend> backend) { backend_ = std::move(backend); }

  // Headless only.
  void setClipLength(const std::string& path, double seconds) { lengths_[path] = seconds; }
  const std::vector<AudioCall>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  // Ids of the sounds that are playing now, in start order.
  std::vector<int> playingIds() const;
  std::string pathOf(int id) const;
  bool isLooping(int id) const;

 private:
  struct Sound {
    std::string path;
    bool loop;
    double volume;
    int64_t endMs;  // when a sound that does not loop ends
  };
  const Sound* find(int id) const;
  std::map<int, Sound> sounds_;
  int nextId_ = 0;
  std::set<std::string> preloaded_;
  std::map<std::string, double> lengths_;
  std::vector<AudioCall> calls_;
  std::shared_ptr<AudioBackend> backend_;
};

}  // namespace lk::engine
