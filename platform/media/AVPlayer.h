#pragma once
// Plays one item at a time on a GStreamer playbin: play, pause and rate,
// the time-control status, the current time, seeks with a completion,
// volume and mute, periodic time observers, and the item's end and failure.
// The audio goes to the sink LUMIVO_AUDIO_SINK names ("fakesink sync=true"
// in tests), else to GStreamer's default; video frames come out of an
// appsink as RGBA for a player view to draw.
//
// Periodic observers tick on the main run loop's clock, every interval while
// the player plays, once after each seek and once at the end; each tick
// reads the position from the pipeline.
//
// Main thread only (the pipeline's own threads report to the main run loop).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVPlayerItem.h"
#include "platform/media/GstSupport.h"
#include "platform/media/VideoFrameSource.h"

namespace lv {

class GstPlaybin;

enum class AVPlayerStatus : int { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
enum class AVPlayerTimeControlStatus : int { Paused = 0, WaitingToPlayAtSpecifiedRate = 1, Playing = 2 };

class AVPlayer : public VideoFrameSource {
public:
    using TimeObserverBlock = std::function<void(CMTime time)>;
    using TimeObserver = std::uint64_t;  // 0 is never a valid token

    AVPlayer();
    explicit AVPlayer(AVPlayerItemRef item);
    ~AVPlayer() override;
    AVPlayer(const AVPlayer&) = delete;
    AVPlayer& operator=(const AVPlayer&) = delete;

    static std::shared_ptr<AVPlayer> playerWithURL(const std::string& url);
    static std::shared_ptr<AVPlayer> playerWithPlayerItem(AVPlayerItemRef item);

    // Failed only when GStreamer cannot be used; an item's own failure is its status.
    AVPlayerStatus status() const { return status_; }
    const std::optional<NSError>& error() const { return error_; }

    const AVPlayerItemRef& currentItem() const { return item_; }
    // The rate carries over to the new item; seeks in flight complete with NO.
    void replaceCurrentItemWithPlayerItem(AVPlayerItemRef item);

    void play() { setRate(1); }
    void pause() { setRate(0); }
    float rate() const { return rate_; }
    void setRate(float rate);
    AVPlayerTimeControlStatus timeControlStatus() const;

    // Zero before anything is known; the target while a seek is on its way;
    // the duration once the item has played to its end.
    CMTime currentTime() const;
    // Completes with YES once the pipeline shows the new time, with NO when a
    // later seek or a new item overtakes it or the item cannot seek.
    void seekToTime(CMTime time, std::function<void(bool finished)> completionHandler = {});

    float volume() const { return volume_; }
    void setVolume(float volume);
    bool isMuted() const { return muted_; }
    void setMuted(bool muted);

    // `queue` null: the block runs on the main run loop.
    TimeObserver addPeriodicTimeObserverForInterval(CMTime interval, DispatchQueue* queue, TimeObserverBlock block);
    void removeTimeObserver(TimeObserver observer);
    std::size_t timeObserverCount() const { return observers_.size(); }

    // VideoFrameSource.
    std::shared_ptr<const Bitmap> latestVideoFrame() const override { return frames_.latest(); }
    std::uint64_t videoFrameCount() const override { return frames_.count(); }
    void setFrameObserver(std::function<void()> observer) override { frames_.setObserver(std::move(observer)); }

private:
    struct Observer {
        CMTime interval;
        DispatchQueue* queue = nullptr;
        TimeObserverBlock block;
        TimerId timer = 0;
    };
    struct Seek {
        CMTime target;
        std::function<void(bool)> completion;
    };

    bool ensurePipeline();
    void onMessage(GstMessage* message);
    void onPrerolled();
    void onEnd();
    void onError(GstMessage* message);
    void startSeek(Seek seek);
    void finishSeek(bool finished);
    void applyRate();
    void tickObservers();
    void deliver(const Observer& observer, CMTime time);

    AVPlayerStatus status_ = AVPlayerStatus::Unknown;
    std::optional<NSError> error_;
    AVPlayerItemRef item_;
    float rate_ = 0;
    float volume_ = 1;
    bool muted_ = false;
    bool prerolled_ = false;  // the current item reached PAUSED
    bool atEnd_ = false;
    bool buffering_ = false;
    GstState pipelineState_ = GST_STATE_NULL;
    std::optional<Seek> pendingSeek_;   // waits for the preroll
    std::optional<Seek> seekInFlight_;  // sent, waiting for ASYNC_DONE
    std::map<TimeObserver, Observer> observers_;
    TimeObserver nextObserver_ = 1;
    gst::FrameSlot frames_;
    std::unique_ptr<GstPlaybin> playbin_;
    std::shared_ptr<int> alive_;
};

using AVPlayerRef = std::shared_ptr<AVPlayer>;

} // namespace lv
