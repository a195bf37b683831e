// The headless audio engine: ids, states, volumes, ends of sounds, and the record of calls.
#include <gtest/gtest.h>

#include "platform/Host.h"
#include "platform/engine/AudioEngine.h"
#include "platform/engine/Director.h"
#include "support/LoopTest.h"

namespace lk::engine {
namespace {

// Checks the sound engine reached through the Director, with frames standing in for playing time.
// A test starts sounds with play2d, keeps the returned ids and asks for state and volume by id; an
// id whose sound has ended or was stopped answers Error. The engine also records the calls made on
// it, and the last test compares that record in order.
class AudioEngineTest : public test::LoopTest {
 protected:
  AudioEngine& audio() { return host().director.getAudioEngine(); }
};

TEST_F(AudioEngineTest, SoundsPlayUntilTheirLengthUnlessTheyLoop) {
  // 0.25 s is 15 frames, so the click still plays after 14 and is gone after one more.
  audio().setClipLength("click.mp3", 0.25);
  const int click = audio().play2d("click.mp3", false, 0.6);
  const int music = audio().play2d("bg.mp3", true);
  EXPECT_NE(click, music);
  EXPECT_EQ(audio().getState(click), AudioState::Playing);
  EXPECT_DOUBLE_EQ(audio().getVolume(click), 0.6);
  runFrames(14);  // 233 ms
  EXPECT_EQ(audio().getState(click), AudioState::Playing);
  runFrames(1);  // 250 ms
  EXPECT_EQ(audio().getState(click), AudioState::Error) << "an ended sound no longer exists";
  runFrames(600);
  EXPECT_EQ(audio().getState(music), AudioState::Playing);
  EXPECT_EQ(audio().playingIds(), std::vector<int>{music});
  EXPECT_EQ(audio().play2d(""), AudioEngine::kInvalidId);
}

TEST_F(AudioEngineTest, StopVolumeUncacheAndTheRecordOfCalls) {
  const int a = audio().play2d("a.mp3", true);
  const int b = audio().play2d("b.mp3", true);
  audio().setVolume(a, 0);
  EXPECT_DOUBLE_EQ(audio().getVolume(a), 0);
  audio().stop(a);
  EXPECT_EQ(audio().getState(a), AudioState::Error);
  audio().preload("b.mp3");
  EXPECT_TRUE(audio().isPreloaded("b.mp3"));
  audio().uncache("b.mp3");
  EXPECT_FALSE(audio().isPreloaded("b.mp3"));
  EXPECT_EQ(audio().getState(b), AudioState::Error) << "releasing a file stops its sounds";
  audio().play2d("c.mp3");
  audio().stopAll();
  EXPECT_TRUE(audio().playingIds().empty());
  std::vector<std::string> ops;
  for (const auto& c : audio().calls()) ops.push_back(c.op + " " + c.path);
  // Queries such as getState and isPreloaded leave no entry. Stopping b through uncache adds no
  // stop entry of its own, and stopAll has an empty path, hence the space at its end.
  EXPECT_EQ(ops,
            (std::vector<std::string>{"play a.mp3", "play b.mp3", "volume a.mp3", "stop a.mp3",
                                      "preload b.mp3", "uncache b.mp3", "play c.mp3", "stopAll "}));
}

}  // namespace
}  // namespace lk::engine
