#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/RunLoop.h"
#include "platform/media/AVAudioPlayer.h"
#include "tests/platform/media/SoundFileFixture.h"

namespace lv {
namespace {

class AudioPlayerTest : public test::SoundFileTest {
protected:
    // Lets the pipeline play on for `s` seconds of real time while the main loop runs.
    static void playOn(double s) { RunLoop::main().runUntil([] { return false; }, seconds(s)); }
};

TEST_F(AudioPlayerTest, LoopsPastTheFileUntilStopped) {
    auto player = AVAudioPlayer::audioPlayerWithContentsOfURL(sound());
    ASSERT_TRUE(player);
    player->setVolume(0.001f);
    player->setNumberOfLoops(-1);
    ASSERT_TRUE(player->prepareToPlay());
    EXPECT_NEAR(player->duration(), 1.0, 0.1);
    ASSERT_TRUE(player->play());
    playOn(2.6);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_GE(player->completedLoops(), 2);
    EXPECT_LT(player->currentTime(), player->duration() + 0.01);
    player->stop();
    EXPECT_FALSE(player->isPlaying());
    playOn(0.2);
    EXPECT_FALSE(player->isPlaying());
    // A stopped player starts again.
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    player->stop();
}

TEST_F(AudioPlayerTest, WithoutLoopsItEndsAfterTheFile) {
    auto player = AVAudioPlayer::audioPlayerWithContentsOfURL("file://" + sound());
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !player->isPlaying(); }, seconds(5)));
    EXPECT_EQ(player->completedLoops(), 0);
}

TEST_F(AudioPlayerTest, PauseHoldsAndUnreadableFilesGiveAnError) {
    auto player = AVAudioPlayer::audioPlayerWithContentsOfURL(sound());
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->play());
    playOn(0.3);
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    double at = player->currentTime();
    playOn(0.3);
    EXPECT_NEAR(player->currentTime(), at, 0.05);

    NSError error;
    EXPECT_FALSE(AVAudioPlayer::audioPlayerWithContentsOfURL(dir_ + "/missing.mp3", &error));
    EXPECT_FALSE(error.localizedDescription.empty());
    std::string text = dir_ + "/notes.txt";
    FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("not a sound", f);
    std::fclose(f);
    EXPECT_FALSE(AVAudioPlayer::audioPlayerWithContentsOfURL(text, &error));
}

// A sink that cannot start: play answers false, nothing plays, and the player
// neither hangs nor claims success when asked again.
TEST_F(AudioPlayerTest, PlayAnswersFalseWhenTheSinkCannotStart) {
    const char* was = std::getenv("LUMIVO_AUDIO_SINK");
    std::string saved = was ? was : "";
    std::string sink = "filesink location=" + dir_ + "/no-such-folder/sound.raw";
    ::setenv("LUMIVO_AUDIO_SINK", sink.c_str(), 1);
    auto player = AVAudioPlayer::audioPlayerWithContentsOfURL(sound());
    ASSERT_TRUE(player);
    player->setNumberOfLoops(-1);
    bool played = player->play();  // the pipeline, and so its sink, is made here
    if (was) ::setenv("LUMIVO_AUDIO_SINK", saved.c_str(), 1);
    else ::unsetenv("LUMIVO_AUDIO_SINK");
    EXPECT_FALSE(played);
    EXPECT_FALSE(player->isPlaying());
    playOn(0.2);  // the pipeline's error reaches the main loop
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_FALSE(player->play());
    player->stop();
    EXPECT_FALSE(player->isPlaying());
}

} // namespace
} // namespace lv
