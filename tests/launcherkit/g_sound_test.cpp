// gSound: the switches in the user defaults, the music that plays on at volume 0, the effect
// records and their clean-up, and the stop of the music at the pool's next pass.
#include <gtest/gtest.h>

#include "KitFixture.h"
#include "launcherkit/base/g_coros.h"
#include "launcherkit/base/g_sound.h"
#include "platform/store/UserDefaults.h"

namespace lk {
namespace {

class GSoundTest : public test::KitTest {
 protected:
  // Asks for the global on each call instead of keeping a pointer, so a test that reloads the
  // module sees the object in force at that moment.
  std::shared_ptr<GSound> sound() { return GSound::global(); }
};

TEST_F(GSoundTest, FirstStartHasBothOnAndTheSwitchesSurviveARestart) {
  EXPECT_TRUE(sound()->isEffectOn());
  EXPECT_TRUE(sound()->isMusicOn());
  EXPECT_TRUE(audio().isPreloaded("sound/bg_lobby.mp3"));
  EXPECT_TRUE(audio().isPreloaded("sound/click.mp3"));
  sound()->setMusicOn(false);
  // The fallback passed here is true, so a false can only come from a value that setMusicOn
  // stored.
  EXPECT_FALSE(userDefaults().getBoolForKey("music", true));
  // A restart: the module loads again and reads the stored switch.
  auto before = sound();
  // Dropping the module first makes require run it again. The test still holds the old object in
  // `before`, so a new one could not take its address and pass for it.
  modules().drop(GSound::kModule);
  modules().require(GSound::kModule);
  EXPECT_EQ(sound(), before) << "the global is reused";
  EXPECT_FALSE(sound()->isMusicOn());
  // A reload that added its clean-up without replacing the earlier one would leave two entries
  // here.
  EXPECT_EQ(host().director.getScheduler().size(), 1u) << "one clean-up entry";
  const int id = sound()->playBgm(std::string("sound/bg_lobby.mp3"));
  EXPECT_EQ(audio().getState(id), engine::AudioState::Playing);
  EXPECT_DOUBLE_EQ(audio().getVolume(id), 0) << "plays on at volume 0";
  // The switch changes the volume of the music already playing: the same id goes from 0 to 1.
  sound()->setMusicOn(true);
  EXPECT_DOUBLE_EQ(audio().getVolume(id), 1);
}

TEST_F(GSoundTest, TheSameMusicIsNotStartedAgainAndStopBgmForgetsAtOnce) {
  const int id = sound()->playBgm(std::string("sound/bg_lobby.mp3"));
  EXPECT_EQ(sound()->playBgm(std::string("sound/bg_lobby.mp3")), id);
  EXPECT_EQ(sound()->playBgm(), id) << "no path: the current one";
  EXPECT_TRUE(audio().isLooping(id));
  sound()->stopBgm();
  // The id is cleared inside the call while the player still plays the music, so the two disagree
  // until a frame has run.
  EXPECT_EQ(sound()->getBgmSoundID(), -1);
  EXPECT_EQ(audio().getState(id), engine::AudioState::Playing) << "stopped at the next pass";
  runFrames(1);
  EXPECT_EQ(audio().getState(id), engine::AudioState::Error);
  const int again = sound()->playBgm(std::string("sound/bg_lobby.mp3"));
  EXPECT_NE(again, id) << "started anew";
  // No frame runs between this call and the check below, so replacing music stops the old one at
  // once, unlike stopBgm.
  const int other = sound()->playBgm(std::string("sound/other.mp3"), false);
  EXPECT_EQ(audio().getState(again), engine::AudioState::Error) << "a new music stops the old";
  EXPECT_FALSE(audio().isLooping(other));
}

TEST_F(GSoundTest, EffectsAreRecordedUntilTheyEndAndFollowTheSwitch) {
  audio().setClipLength("sound/win.mp3", 0.5);
  const int a = sound()->playEffect("sound/win.mp3");
  const int b = sound()->playEffect("sound/loop.mp3", true);
  // Ids are kept in the order they were played; the details are looked up by id in the map.
  EXPECT_EQ(sound()->g_AudioIds, (std::vector<int>{a, b}));
  EXPECT_EQ(sound()->g_AudioInfos.at(a).path, "sound/win.mp3");
  EXPECT_TRUE(sound()->g_AudioInfos.at(b).loop);
  EXPECT_FALSE(sound()->g_AudioInfos.at(a).trace.empty());
  auto stat = sound()->getStat();
  EXPECT_EQ(stat.at(a).state, 1);
  // The clean-up runs every second and drops the effect that ended.
  runFrames(61);
  EXPECT_EQ(sound()->g_AudioIds, (std::vector<int>{b}));
  EXPECT_EQ(sound()->g_AudioInfos.count(a), 0u);

  // The result is optional and may be dereferenced here only because effects are still on; with
  // them off it is empty, as checked below.
  const int click = *sound()->clickSound();
  sound()->setEffectOn(false);
  EXPECT_FALSE(userDefaults().getBoolForKey("effect", true));
  EXPECT_DOUBLE_EQ(audio().getVolume(b), 0);
  EXPECT_DOUBLE_EQ(audio().getVolume(click), 0.6) << "the click is not recorded";
  EXPECT_FALSE(sound()->clickSound());
  // With the switch off an effect still starts, gets an id and is recorded, but at volume 0.
  const int quiet = sound()->playEffect("sound/win.mp3");
  EXPECT_DOUBLE_EQ(audio().getVolume(quiet), 0);
  sound()->setEffectOn(true);
  EXPECT_DOUBLE_EQ(audio().getVolume(b), 1);

  sound()->stopEffect(b);
  // An empty id stops nothing: `quiet` is still recorded afterwards.
  sound()->stopEffect(std::nullopt);
  EXPECT_EQ(audio().getState(b), engine::AudioState::Error);
  EXPECT_EQ(sound()->g_AudioIds, (std::vector<int>{quiet}));
  sound()->playBgm(std::string("sound/bg_lobby.mp3"));
  sound()->stopAll();
  EXPECT_TRUE(sound()->g_AudioIds.empty());
  EXPECT_TRUE(sound()->g_AudioInfos.empty());
  EXPECT_EQ(sound()->getBgmSoundID(), -1);
  // The frame gives a music stop left to the pool's pass its chance to run before the player is
  // asked.
  runFrames(1);
  EXPECT_TRUE(audio().playingIds().empty());
  sound()->Close();
  EXPECT_FALSE(audio().isPreloaded("sound/click.mp3"));
}

}  // namespace
}  // namespace lk
