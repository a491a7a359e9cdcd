#pragma once
// The audio session: nothing to arrange on Linux, so the calls are recorded
// and otherwise do nothing. Callable from any thread.
#include <mutex>
#include <string>
#include <vector>

namespace lv {

inline constexpr const char* AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";
inline constexpr const char* AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";

class AVAudioSession {
public:
    static AVAudioSession& sharedInstance() {
        static AVAudioSession session;
        return session;
    }
    bool setActive(bool active) { return record(active ? "setActive:YES" : "setActive:NO"); }
    // Deactivation that tells other audio sessions they may resume.
    bool setActiveNotifyingOthersOnDeactivation(bool active) {
        return record(active ? "setActive:YES" : "setActive:NO notifyOthers");
    }
    bool setCategory(const std::string& category) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            category_ = category;
        }
        return record("setCategory:" + category);
    }
    // The last category set; SoloAmbient, the system's default, before any.
    std::string category() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return category_;
    }
    bool overrideOutputAudioPortSpeaker() { return record("overrideOutputAudioPort:Speaker"); }
    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    bool record(std::string call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
        return true;
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::string category_ = AVAudioSessionCategorySoloAmbient;
};

} // namespace lv
