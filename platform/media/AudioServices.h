#pragma once
// System sounds. A sound id names a sound of the freedesktop sound theme
// (1007, the new-message sound, is "message-new-instant"), played once
// through GStreamer on the default audio output (or LUMIVO_AUDIO_SINK); 4095, the vibration, has no
// motor to drive here and is recorded as a haptic. Every request is
// recorded, so tests read back what played.
//
// Any thread; playing happens on GStreamer's threads and never blocks the caller.
#include <functional>
#include <string>
#include <vector>

namespace lv {

using SystemSoundID = unsigned;
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 4095;

void AudioServicesPlaySystemSound(SystemSoundID sound);
// `completion` runs on the main loop once the sound finished (or could not play).
void AudioServicesPlaySystemSoundWithCompletion(SystemSoundID sound, std::function<void()> completion);

class SystemSounds {
public:
    struct Played {
        SystemSoundID sound = 0;
        std::string file;     // the theme's file, empty when none was found or it was a haptic
        bool haptic = false;
        bool finished = false;  // the file played to its end
    };
    static std::vector<Played> played();
    static void clearPlayed();

    // The theme sound a system sound id stands for ("" when none).
    static std::string themeNameForSound(SystemSoundID sound);
    // The file of a sound theme name: sounds/freedesktop/stereo/<name>.{oga,ogg,wav}
    // in $XDG_DATA_HOME, then each of $XDG_DATA_DIRS; "" when there is none.
    static std::string fileForThemeName(const std::string& name);
};

} // namespace lv
