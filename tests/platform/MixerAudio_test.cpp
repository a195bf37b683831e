// Sound through SDL2_mixer, on SDL's dummy audio device (no sound card needed): the audio
// engine's calls reach the mixer, a sound's state follows the mixer, and the shipped sounds
// load although they carry ".mp3" names.
#include "platform/audio/MixerAudio.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Host.h"
#include "platform/engine/Director.h"
#include "support/LoopTest.h"
#include "support/TempResources.h"

namespace lk::audio {
namespace {

using engine::AudioState;

// Runs the audio engine against a real mixer backend. Each test makes its calls on the engine and
// reads the outcome twice, as the engine's state for a sound id and as the mixer's own answer for
// the same id. The fixture opens the mixer, lends it to the engine and takes it back at the end.
class MixerAudioTest : public test::LoopTest {
 protected:
  void SetUp() override {
    LoopTest::SetUp();
    // Set before the open, because SDL reads this variable when its audio starts.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    test::TempResources::addAssetsSearchPath();
    std::string error;
    mixer = MixerAudio::open(&error);
    ASSERT_TRUE(mixer) << error;
    audio().setBackend(mixer);
  }
  void TearDown() override {
    // The engine lets go of the mixer first, while the host that audio() reaches through still
    // exists.
    audio().setBackend(nullptr);
    mixer.reset();
    unsetenv("SDL_AUDIODRIVER");
    LoopTest::TearDown();
  }
  engine::AudioEngine& audio() { return host().director.getAudioEngine(); }
  std::shared_ptr<MixerAudio> mixer;
  test::TempResources res;
};

TEST_F(MixerAudioTest, PlaysStopsAndReleasesTheShippedSounds) {
  audio().preload("sound/click.mp3");
  const int music = audio().play2d("sound/bg_lobby.mp3", true, 1.0);
  const int click = audio().play2d("sound/click.mp3", false, 0.6);
  EXPECT_EQ(audio().getState(music), AudioState::Playing);
  EXPECT_EQ(audio().getState(click), AudioState::Playing) << "a click that has just begun";
  EXPECT_TRUE(mixer->isPlaying(music));
  audio().setVolume(music, 0);
  EXPECT_TRUE(mixer->isPlaying(music)) << "music switched off plays on at volume 0";
  audio().stop(music);
  EXPECT_FALSE(mixer->isPlaying(music));
  EXPECT_EQ(audio().getState(music), AudioState::Error);
  const int again = audio().play2d("sound/bg_lobby.mp3", true, 1.0);
  // Releasing the file ends the looping sound started just above, with no stop() for its id.
  audio().uncache("sound/bg_lobby.mp3");
  EXPECT_FALSE(mixer->isPlaying(again)) << "releasing a file stops what plays it";
  audio().stopAll();
  EXPECT_FALSE(mixer->isPlaying(click));
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(logs.empty()) << logs.front();
}

TEST_F(MixerAudioTest, AFileThatIsNoSoundIsLoggedOnceAndEndsAtOnce) {
  res.write("sound/broken.mp3", "not a sound");
  // Two plays of the same bad file must leave one log line but two recorded calls.
  for (int i = 0; i < 2; ++i) {
    const int id = audio().play2d("sound/broken.mp3");
    EXPECT_EQ(audio().getState(id), AudioState::Error);
  }
  EXPECT_EQ(countLogs("sound: cannot load"), 1);
  EXPECT_EQ(audio().calls().size(), 2u) << "the calls are recorded all the same";
}

}  // namespace
}  // namespace lk::audio
