/*
 * Plays system sounds from the freedesktop theme and keeps a list of the requests. A request is
 * turned from id to theme name to file, recorded as unfinished, and played by a detached thread
 * that blocks in playFile() and then marks its entry by index. A vibration, or a sound without a
 * file, is recorded and completes without a thread. playedMutex guards the list and the
 * generation, which both the callers and the playing threads use.
 */
#include "platform/media/AudioServices.h"


#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/GstSupport.h"

namespace lv {

namespace {

// Entries are recorded first and marked finished by index.
std::mutex playedMutex;
std::vector<SystemSounds::Played> playedList;
unsigned long generation = 0;  // grows with each clear, so late players mark nothing

std::size_t record(SystemSounds::Played p) {
    std::lock_guard lock(playedMutex);
    playedList.push_back(std::move(p));
    return playedList.size() - 1;
}

// Lists the user's directory first, then the system ones. A variable that is set but empty counts
// as unset: with no XDG_DATA_HOME and HOME=/home/me the list begins with /home/me/.local/share.
std::vector<std::string> dataDirs() {
    std::vector<std::string> dirs;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home) dirs.push_back(home);
    else if (const char* h = std::getenv("HOME")) dirs.push_back(std::string(h) + "/.local/share");
    const char* sys = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(sys && *sys ? sys : "/usr/local/share:/usr/share");
    for (std::string d; std::getline(list, d, ':');)
        if (!d.empty()) dirs.push_back(d);
    return dirs;
}

// Plays the file to its end (on the caller's thread); true when it got there.
bool playFile(const std::string& file) {
    if (!gst::ensureInitialized()) return false;
    gst::ElementRef play(gst_element_factory_make("playbin", nullptr));
    if (!play) return false;
    g_object_set(play.get(), "uri", gst::uriFor(file).c_str(), nullptr);
    if (GstElement* sink = gst::audioSinkFromEnvironment()) g_object_set(play.get(), "audio-sink", sink, nullptr);
    // Discards any picture in the file, so that playbin opens no window for it.
    g_object_set(play.get(), "video-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
    bool ok = false;
    // Only an immediate failure is caught here; later ones arrive on the bus as an error message.
    // A time-out yields no message at all, which leaves ok false.
    if (gst_element_set_state(play.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstBus* bus = gst_element_get_bus(play.get());
        // A system sound is short; ten seconds bound a stuck output.
        GstMessage* msg = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS) ok = true;
        else if (msg) {
            GError* e = nullptr;
            gst_message_parse_error(msg, &e, nullptr);
            Log::warning("sound", "cannot play %s: %s", file.c_str(), e ? e->message : "?");
            if (e) g_error_free(e);
        }
        if (msg) gst_message_unref(msg);
        gst_object_unref(bus);
    }
    // GStreamer requires an element to be back in NULL before its last reference goes.
    gst_element_set_state(play.get(), GST_STATE_NULL);
    return ok;
}

} // namespace

std::string SystemSounds::themeNameForSound(SystemSoundID sound) {
    switch (sound) {
    case 1007:
        return "message-new-instant";
    default:
        return {};
    }
}

std::string SystemSounds::fileForThemeName(const std::string& name) {
    // A slash could lead out of the theme's directory, and an empty name would look for a file
    // called just ".oga".
    if (name.empty() || name.find('/') != std::string::npos) return {};
    std::error_code ec;
    // The directory outranks the extension: a .wav in the user's directory wins over an .oga in
    // /usr/share. The error code keeps an unreadable path from throwing; it counts as not found.
    for (auto& dir : dataDirs())
        for (const char* ext : {".oga", ".ogg", ".wav"}) {
            std::string path = dir + "/sounds/freedesktop/stereo/" + name + ext;
            if (std::filesystem::is_regular_file(path, ec)) return path;
        }
    return {};
}

std::vector<SystemSounds::Played> SystemSounds::played() {
    std::lock_guard lock(playedMutex);
    return playedList;
}

void SystemSounds::clearPlayed() {
    std::lock_guard lock(playedMutex);
    playedList.clear();
    ++generation;
}

void AudioServicesPlaySystemSound(SystemSoundID sound) { AudioServicesPlaySystemSoundWithCompletion(sound, {}); }

void AudioServicesPlaySystemSoundWithCompletion(SystemSoundID sound, std::function<void()> completion) {
    // Posts the completion even when there is nothing to play, so it does not run inside the
    // caller's own call.
    auto done = [completion = std::move(completion)] {
        if (completion) RunLoop::main().post(completion);
    };
    if (sound == kSystemSoundID_Vibrate) {
        record({sound, {}, true, true});
        done();
        return;
    }
    std::string file = SystemSounds::fileForThemeName(SystemSounds::themeNameForSound(sound));
    std::size_t index = record({sound, file, false, false});
    unsigned long gen;
    {
        std::lock_guard lock(playedMutex);
        gen = generation;
    }
    if (file.empty()) {
        Log::info("sound", "system sound %u: nothing to play", sound);
        done();
        return;
    }
    // Everything is captured by value because the call returns while the sound still plays.
    std::thread([file, index, gen, done] {
        bool ok = playFile(file);
        {
            std::lock_guard lock(playedMutex);
            // Say a sound starts at index 0 in generation 0, then the list is cleared and
            // refilled: index 0 now belongs to another sound, and generation 1 keeps this thread
            // from marking it.
            if (gen == generation && index < playedList.size()) playedList[index].finished = ok;
        }
        done();
    }).detach();
}

} // namespace lv
