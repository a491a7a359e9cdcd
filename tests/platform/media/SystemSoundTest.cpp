/*
 * Plays system sounds by number and checks the record that SystemSounds keeps of them. The
 * completion arrives through the main run loop, so each test turns the loop until it has come and
 * then reads the record. That record is shared by the process, which is why both tests clear it
 * first.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioServices.h"

namespace lv {
namespace {

// The sound theme comes from the package sound-theme-freedesktop.
TEST(SystemSoundTest, NewMessageSoundPlaysTheThemeSoundToItsEnd) {
    // Pins the theme lookup to one root, overwriting the caller's value, so that the full path
    // expected below holds.
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
    SystemSounds::clearPlayed();
    EXPECT_EQ(SystemSounds::themeNameForSound(1007), "message-new-instant");
    bool done = false;
    AudioServicesPlaySystemSoundWithCompletion(1007, [&] { done = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, seconds(15)));
    auto played = SystemSounds::played();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].file, "/usr/share/sounds/freedesktop/stereo/message-new-instant.oga");
    EXPECT_TRUE(played[0].finished);
    EXPECT_FALSE(played[0].haptic);
}

TEST(SystemSoundTest, VibrationIsAHapticAndUnknownSoundsPlayNothing) {
    SystemSounds::clearPlayed();
    int done = 0;
    AudioServicesPlaySystemSoundWithCompletion(kSystemSoundID_Vibrate, [&] { ++done; });
    AudioServicesPlaySystemSoundWithCompletion(1322, [&] { ++done; });
    // Both completions must come, even for the number that has no sound; a caller waiting on one
    // is not left hanging.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done == 2; }, seconds(5)));
    auto played = SystemSounds::played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[0].haptic);
    EXPECT_EQ(played[0].sound, kSystemSoundID_Vibrate);
    // The unknown number still leaves an entry, with no file and not finished, so the record shows
    // the request itself.
    EXPECT_TRUE(played[1].file.empty());
    EXPECT_FALSE(played[1].finished);
    // A name never reaches outside the theme's folders.
    EXPECT_EQ(SystemSounds::fileForThemeName("../../../etc/passwd"), "");
    EXPECT_EQ(SystemSounds::fileForThemeName(""), "");
}

} // namespace
} // namespace lv
