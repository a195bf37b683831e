#pragma once
// `gSound`, the launcher's sound manager over the audio engine: one background music and any
// number of effects, each switched on or off by the user, the switches kept in the user
// defaults ("effect", "music"; true when nothing is stored).
//
// The music is never stopped by its switch: it plays on at volume 0 while the switch is off.
// Effects started by `playEffect` are recorded (`g_AudioIds` in start order, `g_AudioInfos`
// by id) until a clean-up every second finds that the engine no longer knows them; the click
// of `clickSound` is not recorded. Every click of `Tools_Base.AddClickEvent` plays it.
//
// Module `launcherkit.src.base.g_sound`: loading it defines the global `gSound` (or reuses the
// one that exists, setting its members again), empties the effect records and runs `init`.
// The clean-up is one repeating scheduler entry for the manager, kept across loads; `shutdown`
// removes it at the end of the app (and of a test).
#include <boost/stacktrace.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Scheduler.h"

namespace lk {

struct AudioInfo {
  std::string path;
  boost::stacktrace::stacktrace trace;  // where the effect was started, for diagnosis
  bool loop = false;
  int state = -1;  // filled by getStat
};

class GSound : public std::enable_shared_from_this<GSound> {
 public:
  static constexpr const char* kModule = "launcherkit.src.base.g_sound";
  static constexpr const char* kGlobal = "gSound";
  static constexpr const char* kBgmPath = "sound/bg_lobby.mp3";
  static constexpr const char* kClickPath = "sound/click.mp3";

  static void registerModule();
  // Loads the module: defines or reuses the global and runs `init`.
  static std::shared_ptr<GSound> load();
  static std::shared_ptr<GSound> global();

  bool bEffectOn = true;
  bool bMusicOn = true;
  std::vector<int> g_AudioIds;
  std::map<int, AudioInfo> g_AudioInfos;

  void init();
  bool isEffectOn() const { return bEffectOn; }
  bool isMusicOn() const { return bMusicOn; }
  void setEffectOn(bool on);
  void setMusicOn(bool on);
  // An absent path means the current one, an absent loop true.
  int playBgm(std::optional<std::string> path = std::nullopt, std::optional<bool> loop = true);
  int playEffect(const std::string& path, bool loop = false);
  void stopEffect(std::optional<int> id);
  void stopAll();
  int getBgmSoundID() const { return bgmSoundID_; }
  void resumeBgm();
  void pauseBgm();
  // Forgets the music at once; a pooled task stops it at the pool's next pass.
  void stopBgm();
  void stopbgm() { stopBgm(); }
  void preloadBgm(const std::string& path);
  void preloadEffect(const std::string& path);
  void UnPreloadMusic(const std::string& path);
  void Close();
  // The click's id, or nothing when effects are off.
  std::optional<int> clickSound();
  std::map<int, AudioInfo> getStat();
  void openBgm() { playBgm(); }

  // Removes the clean-up entry.
  void shutdown();

 private:
  void cleanUp();
  int bgmSoundID_ = -1;
  std::string soundPath_;
  engine::Scheduler::EntryId cleanUpEntry_ = 0;
};

}  // namespace lk
