/*
 * Keeps a table of sounds by id, records the calls made and passes them to the backend if one is
 * set. The queries go through find, which decides whether a sound still exists, so an ended sound
 * reads as absent even while its entry remains. Such entries are cleared at the next play2d.
 */
#include "platform/engine/AudioEngine.h"

#include <cmath>

#include "platform/Clock.h"
#include "platform/engine/ResourceFiles.h"

namespace lk::engine {

const AudioEngine::Sound* AudioEngine::find(int id) const {
  auto it = sounds_.find(id);
  if (it == sounds_.end()) return nullptr;
  const Sound& s = it->second;
  if (backend_) {
    if (!s.loop && !backend_->isPlaying(id)) return nullptr;  // the backend finished it
  } else if (!s.loop && clock().steadyMs() >= s.endMs) {
    return nullptr;  // it has ended
  }
  return &s;
}

int AudioEngine::play2d(const std::string& path, bool loop, double volume) {
  if (path.empty()) return kInvalidId;
  auto len = lengths_.find(path);
  const double secs = len == lengths_.end() ? 1.0 : len->second;
  const int id = nextId_++;
  // Without a set length a sound counts as 1 s; a length of 2.5 puts the end 2500 ms from now.
  // Only headless play looks at this time.
  const int64_t end = clock().steadyMs() + static_cast<int64_t>(std::llround(secs * 1000.0));
  sounds_[id] = Sound{path, loop, volume, end};
  calls_.push_back({"play", path, id, loop, volume});
  if (backend_) backend_->play(id, resourceFullPath(path), loop, volume);
  // Ended sounds are forgotten here, so the table does not grow for ever.
  std::erase_if(sounds_, [this, now = clock().steadyMs()](const auto& kv) {
    // Loops stay until stopped or uncached. The backend has been asked to play by now, so a
    // one-shot it could not play is forgotten at once and the returned id reads as Error.
    if (kv.second.loop) return false;
    return backend_ ? !backend_->isPlaying(kv.first) : now >= kv.second.endMs;
  });
  return id;
}

void AudioEngine::stop(int id) {
  // The path is looked up before the entry is erased; for a sound that has already ended it is
  // recorded as empty.
  calls_.push_back({"stop", pathOf(id), id, false, 0});
  sounds_.erase(id);
  if (backend_) backend_->stop(id);
}

void AudioEngine::stopAll() {
  calls_.push_back({"stopAll", "", -1, false, 0});
  sounds_.clear();
  if (backend_) backend_->stopAll();
}

void AudioEngine::setVolume(int id, double volume) {
  calls_.push_back({"volume", pathOf(id), id, false, volume});
  auto it = sounds_.find(id);
  // An entry may outlast its sound, so find is asked as well; the call is recorded either way.
  if (it != sounds_.end() && find(id)) {
    it->second.volume = volume;
    if (backend_) backend_->setVolume(id, volume);
  }
}

double AudioEngine::getVolume(int id) const {
  const Sound* s = find(id);
  return s ? s->volume : 0.0;
}

AudioState AudioEngine::getState(int id) const {
  // An id that has ended, was stopped or never existed gives the same Error.
  return find(id) ? AudioState::Playing : AudioState::Error;
}

void AudioEngine::preload(const std::string& path) {
  calls_.push_back({"preload", path, -1, false, 0});
  preloaded_.insert(path);
  if (backend_) backend_->preload(resourceFullPath(path));
}

void AudioEngine::uncache(const std::string& path) {
  calls_.push_back({"uncache", path, -1, false, 0});
  preloaded_.erase(path);
  // Releasing a file stops the sounds that play it.
  std::erase_if(sounds_, [&](const auto& kv) { return kv.second.path == path; });
  if (backend_) backend_->uncache(resourceFullPath(path));
}

std::vector<int> AudioEngine::playingIds() const {
  std::vector<int> out;
  // The map is ordered by id and ids only count up, which gives the start order.
  for (const auto& [id, s] : sounds_)
    if (find(id)) out.push_back(id);
  return out;
}

std::string AudioEngine::pathOf(int id) const {
  const Sound* s = find(id);
  return s ? s->path : std::string();
}

bool AudioEngine::isLooping(int id) const {
  const Sound* s = find(id);
  return s && s->loop;
}

}  // namespace lk::engine
