#pragma once
// Plays one sound file, for keep-alive use: prepare, play answering whether
// it started, pause, stop, volume, and loops (numberOfLoops -1: without
// end). Each loop is handed to the playbin before the previous one runs out,
// so the sound repeats without a gap. The audio goes to the sink
// LUMIVO_AUDIO_SINK names, else to GStreamer's default.
//
// Main thread only (the loop hand-over runs on a streaming thread).
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/GstSupport.h"

namespace lv {

class GstPlaybin;


class AVAudioPlayer {
public:
    // Null, with `error` set, when the file cannot be read.
    static std::shared_ptr<AVAudioPlayer> audioPlayerWithContentsOfURL(const std::string& url,
                                                                      NSError* error = nullptr);
    explicit AVAudioPlayer(std::string uri);
    ~AVAudioPlayer();
    AVAudioPlayer(const AVAudioPlayer&) = delete;
    AVAudioPlayer& operator=(const AVAudioPlayer&) = delete;

    const std::string& url() const { return uri_; }
    // Opens the file and waits (briefly) until it can play; false when it cannot.
    bool prepareToPlay();
    // Prepares when needed; false when the sound cannot play.
    bool play();
    void pause();
    // Stops and releases what preparing set up; the next play starts over.
    void stop();
    bool isPlaying() const { return playing_; }

    float volume() const { return volume_; }
    void setVolume(float volume);
    // How many times the sound repeats after the first time; -1: without end.
    int numberOfLoops() const { return loops_; }
    void setNumberOfLoops(int loops);
    // Times the sound has started over since play.
    int completedLoops() const { return completed_.load(); }

    double duration() const { return duration_; }
    // Within the current loop.
    double currentTime() const;

private:
    void onMessage(GstMessage* message);
    void onAboutToFinish();
    void release();

    std::string uri_;
    std::unique_ptr<GstPlaybin> playbin_;
    bool prepared_ = false;
    bool playing_ = false;
    float volume_ = 1;
    int loops_ = 0;
    std::atomic<int> loopsLeft_{0};  // -1: without end
    std::atomic<int> completed_{0};
    double duration_ = 0;
    std::shared_ptr<int> alive_;
};

} // namespace lv
