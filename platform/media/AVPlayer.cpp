/*
 * Plays one item at a time through a playbin and keeps the rate, seeks, buffering and time
 * observers in step with it. Callers state what they want, and applyRate turns that into a
 * pipeline state. The pipeline answers with messages, and onMessage moves the item to ready, ended
 * or failed from them. Seeks wait in pendingSeek_ until the item has prerolled, then one at a time
 * is in flight. Completions and observer blocks may call back into the player, so shared state is
 * generally updated before they run.
 */
#include "platform/media/AVPlayer.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/GstPlaybin.h"

namespace lv {
namespace {

constexpr long kErrorUnknown = -11800;  // the platform's "operation could not be completed"

// An invalid, zero or negative interval becomes one millisecond, so a repeating timer never gets a
// period of zero.
Duration durationOf(CMTime t) {
    double s = CMTimeGetSeconds(t);
    return seconds(std::isnan(s) || s <= 0 ? 0.001 : s);
}

} // namespace

AVPlayer::AVPlayer() : alive_(std::make_shared<int>(0)) {}

AVPlayer::AVPlayer(AVPlayerItemRef item) : AVPlayer() { replaceCurrentItemWithPlayerItem(std::move(item)); }

AVPlayer::~AVPlayer() {
    // The timers capture this player, so they must be gone before it is.
    for (auto& [token, observer] : observers_) RunLoop::main().cancel(observer.timer);
    playbin_.reset();  // stops the streaming threads before the frame slot goes
}

std::shared_ptr<AVPlayer> AVPlayer::playerWithURL(const std::string& url) {
    return std::make_shared<AVPlayer>(AVPlayerItem::playerItemWithURL(url));
}

std::shared_ptr<AVPlayer> AVPlayer::playerWithPlayerItem(AVPlayerItemRef item) {
    return std::make_shared<AVPlayer>(std::move(item));
}

// The pipeline is made when the first item needs it. One that turned out invalid is kept, so later
// calls fail at once without another try.
bool AVPlayer::ensurePipeline() {
    if (playbin_) return playbin_->isValid();
    GstPlaybin::Options options;
    options.video = true;
    options.frames = &frames_;
    std::weak_ptr<int> alive = alive_;
    playbin_ = std::make_unique<GstPlaybin>(options, [this, alive](GstMessage* m) {
        if (alive.lock()) onMessage(m);
    });
    if (!playbin_->isValid()) {
        status_ = AVPlayerStatus::Failed;
        error_ = NSError{AVFoundationErrorDomain, kErrorUnknown, "GStreamer's playbin is not available"};
        return false;
    }
    // Volume and mute may have been set before there was a pipeline to take them.
    playbin_->setVolume(volume_);
    playbin_->setMuted(muted_);
    return true;
}

void AVPlayer::replaceCurrentItemWithPlayerItem(AVPlayerItemRef item) {
    // Both seeks belong to the old item. They are taken out now, but their completions run last,
    // when the new item is in place, because they may call the player again.
    std::optional<Seek> overtaken = std::exchange(seekInFlight_, std::nullopt);
    std::optional<Seek> waiting = std::exchange(pendingSeek_, std::nullopt);
    item_ = std::move(item);
    prerolled_ = atEnd_ = buffering_ = false;
    pipelineState_ = GST_STATE_NULL;
    if (item_ && ensurePipeline()) {
        // An item that failed or played before starts over with a clean state.
        item_->status_ = AVPlayerItemStatus::Unknown;
        item_->error_.reset();
        playbin_->load(gst::uriFor(item_->URL()));
        pipelineState_ = GST_STATE_READY;
        // The rate outlives the item: if the player was playing, the new item starts without
        // another call.
        applyRate();
    } else if (playbin_) {
        playbin_->load("");
        frames_.clear();
    }
    if (overtaken && overtaken->completion) overtaken->completion(false);
    if (waiting && waiting->completion) waiting->completion(false);
}

void AVPlayer::setRate(float rate) {
    // Negative and NaN rates count as a pause; reverse play is not offered.
    if (std::isnan(rate) || rate < 0) rate = 0;
    bool changed = rate != rate_;
    rate_ = rate;
    applyRate();
    // Timers tick only while playing, so observers get one last time when playback is halted.
    if (changed && rate_ == 0) tickObservers();
}

void AVPlayer::applyRate() {
    if (!item_ || !playbin_ || item_->status_ == AVPlayerItemStatus::Failed) return;
    // During buffering the pipeline is held in PAUSED while rate_ keeps the wish to play; the call
    // made when buffering ends resumes it.
    bool play = rate_ > 0 && !buffering_;
    playbin_->setState(play ? GST_STATE_PLAYING : GST_STATE_PAUSED);
    // GStreamer takes the playback speed with a seek, so a rate such as 2 is applied by seeking to
    // the present position. This has to wait for preroll, and a seek in flight is not disturbed.
    if (prerolled_ && rate_ > 0 && rate_ != 1 && !seekInFlight_) playbin_->seek(CMTimeGetSeconds(currentTime()), rate_);
}

AVPlayerTimeControlStatus AVPlayer::timeControlStatus() const {
    if (rate_ == 0 || !item_ || atEnd_ || item_->status_ == AVPlayerItemStatus::Failed)
        return AVPlayerTimeControlStatus::Paused;
    // Playing means the pipeline really runs; with a rate set but preroll, buffering or a seek
    // still going on, the player is waiting.
    if (pipelineState_ == GST_STATE_PLAYING && !buffering_ && !seekInFlight_) return AVPlayerTimeControlStatus::Playing;
    return AVPlayerTimeControlStatus::WaitingToPlayAtSpecifiedRate;
}

CMTime AVPlayer::currentTime() const {
    // Until a seek lands, its target is reported, so a progress display does not jump back to the
    // old position.
    if (seekInFlight_) return seekInFlight_->target;
    if (pendingSeek_) return pendingSeek_->target;
    if (!item_ || !playbin_) return kCMTimeZero;
    // At the end the full duration is given, whatever position the pipeline reports.
    if (atEnd_ && CMTIME_IS_NUMERIC(item_->duration_)) return item_->duration_;
    CMTime t = playbin_->position();
    return CMTIME_IS_NUMERIC(t) ? t : kCMTimeZero;
}

void AVPlayer::seekToTime(CMTime time, std::function<void(bool)> completion) {
    if (!item_ || !playbin_ || item_->status_ == AVPlayerItemStatus::Failed || !CMTIME_IS_NUMERIC(time)) {
        if (completion) completion(false);
        return;
    }
    Seek seek{time, std::move(completion)};
    if (!prerolled_) {
        // Before preroll only the latest request is kept. With seeks to 5 and then 9 seconds, the
        // first completes with false and 9 is carried out later.
        if (auto old = std::exchange(pendingSeek_, std::move(seek)); old && old->completion) old->completion(false);
        return;
    }
    startSeek(std::move(seek));
}

void AVPlayer::startSeek(Seek seek) {
    std::optional<Seek> overtaken = std::exchange(seekInFlight_, std::nullopt);
    // Leaving the end lets the next end of stream count again.
    atEnd_ = false;
    double target = std::max(0.0, CMTimeGetSeconds(seek.target));
    // A seek cannot carry rate 0, so a paused player seeks with 1; the pipeline state still keeps
    // it paused.
    if (playbin_->seek(target, rate_ > 0 ? rate_ : 1.0)) {
        seekInFlight_ = std::move(seek);
    } else if (seek.completion) {
        seek.completion(false);
    }
    // Called after the new seek is stored, so an overtaken completion that asks for the time sees
    // the new target.
    if (overtaken && overtaken->completion) overtaken->completion(false);
}

void AVPlayer::finishSeek(bool finished) {
    // Cleared before the completion runs, which may start another seek. With nothing in flight, as
    // after a seek made only for the rate, nothing is reported.
    auto done = std::exchange(seekInFlight_, std::nullopt);
    if (!done) return;
    if (done->completion) done->completion(finished);
    tickObservers();
}

void AVPlayer::setVolume(float volume) {
    volume_ = std::isnan(volume) ? 0.f : std::clamp(volume, 0.f, 1.f);
    if (playbin_) playbin_->setVolume(volume_);
}

void AVPlayer::setMuted(bool muted) {
    muted_ = muted;
    if (playbin_) playbin_->setMuted(muted);
}

AVPlayer::TimeObserver AVPlayer::addPeriodicTimeObserverForInterval(CMTime interval, DispatchQueue* queue,
                                                                    TimeObserverBlock block) {
    TimeObserver token = nextObserver_++;
    Observer& o = observers_[token];
    o.interval = interval;
    o.queue = queue;
    o.block = std::move(block);
    Duration every = durationOf(interval);
    // The timer holds the token, not the observer, and looks it up on each tick, since it may have
    // been removed. Ticks pass silently unless the player is playing.
    o.timer = RunLoop::main().schedule(
        every,
        [this, token] {
            auto it = observers_.find(token);
            if (it != observers_.end() && timeControlStatus() == AVPlayerTimeControlStatus::Playing)
                deliver(it->second, currentTime());
        },
        this, every);
    return token;
}

void AVPlayer::removeTimeObserver(TimeObserver token) {
    auto it = observers_.find(token);
    // An unknown token is ignored, so removing twice does no harm.
    if (it == observers_.end()) return;
    RunLoop::main().cancel(it->second.timer);
    observers_.erase(it);
}

void AVPlayer::tickObservers() {
    if (observers_.empty() || !item_) return;
    // Read once, so all observers get the same time even if a block moves the player.
    CMTime now = currentTime();
    std::vector<TimeObserver> tokens;
    for (auto& [token, o] : observers_) tokens.push_back(token);
    for (TimeObserver token : tokens) {
        auto it = observers_.find(token);  // a block may remove observers
        if (it != observers_.end()) deliver(it->second, now);
    }
}

void AVPlayer::deliver(const Observer& observer, CMTime time) {
    if (!observer.queue) {
        auto block = observer.block;  // the block may remove its own observer
        block(time);
        return;
    }
    // The queued call owns copies of the block and the time, so it still runs if the observer is
    // removed meanwhile.
    observer.queue->async([block = observer.block, time] { block(time); });
}

void AVPlayer::onMessage(GstMessage* message) {
    if (!item_) return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED:
        // The elements inside the playbin post their state changes too; only its own tell the
        // state of the whole pipeline.
        if (playbin_->isOwnMessage(message)) {
            GstState oldState, newState, pending;
            gst_message_parse_state_changed(message, &oldState, &newState, &pending);
            pipelineState_ = newState;
            // A live source does not preroll: playing is its readiness.
            if (newState == GST_STATE_PLAYING && !prerolled_) onPrerolled();
        }
        break;
    case GST_MESSAGE_ASYNC_DONE:
        // The same message ends both the first preroll and a seek; prerolled_ tells which one it
        // is.
        if (!prerolled_) onPrerolled();
        else finishSeek(true);
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        if (CMTime d = playbin_->duration(); CMTIME_IS_NUMERIC(d)) item_->duration_ = d;
        break;
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        bool wasBuffering = buffering_;
        buffering_ = percent < 100;
        // Many messages come while the buffer fills. For 20, 60 and 100 percent, only the first
        // and the last change the pipeline state.
        if (wasBuffering != buffering_) applyRate();
        break;
    }
    case GST_MESSAGE_EOS: onEnd(); break;
    case GST_MESSAGE_ERROR: onError(message); break;
    default: break;
    }
}

void AVPlayer::onPrerolled() {
    prerolled_ = true;
    item_->status_ = AVPlayerItemStatus::ReadyToPlay;
    if (status_ == AVPlayerStatus::Unknown) status_ = AVPlayerStatus::ReadyToPlay;
    CMTime d = playbin_->duration();
    // Without a known length, as with a live source, the duration is indefinite rather than zero.
    item_->duration_ = CMTIME_IS_NUMERIC(d) ? d : kCMTimeIndefinite;
    if (auto frame = frames_.latest()) item_->presentationSize_ = {double(frame->width()), double(frame->height())};
    // The waiting seek can go now; the slot is emptied first, because startSeek may run
    // completions.
    if (pendingSeek_) startSeek(*std::exchange(pendingSeek_, std::nullopt));
}

void AVPlayer::onEnd() {
    if (atEnd_) return;  // a sink repeats its end when the pipeline plays again
    // Set before observers are told, so they receive the full duration as the current time.
    atEnd_ = true;
    if (CMTime d = playbin_->duration(); CMTIME_IS_NUMERIC(d)) item_->duration_ = d;
    // Set directly, not through setRate, which would tick the observers a second time.
    rate_ = 0;
    playbin_->setState(GST_STATE_PAUSED);
    tickObservers();
    NotificationCenter::defaultCenter().postNotificationName(AVPlayerItemDidPlayToEndTimeNotification,
                                                             Value(item_->identifier()));
}

void AVPlayer::onError(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = error ? error->message : "playback failed";
    // The element and GStreamer's own detail say which stage gave up (the
    // source, a demuxer, a missing decoder), which the message alone does not.
    gchar* element = GST_MESSAGE_SRC(message) ? gst_object_get_path_string(GST_MESSAGE_SRC(message)) : nullptr;
    Log::warning("player", "%s: %s (%s: %s)", item_->URL().c_str(), text.c_str(), element ? element : "?",
                 debug ? debug : "");
    g_free(element);
    // g_free accepts null, but g_error_free does not.
    if (error) g_error_free(error);
    g_free(debug);
    // One fault often brings several error messages. Each is logged, but only the first fails the
    // item and posts the notification.
    if (item_->status_ == AVPlayerItemStatus::Failed) return;
    item_->status_ = AVPlayerItemStatus::Failed;
    item_->error_ = NSError{AVFoundationErrorDomain, kErrorUnknown, text};
    rate_ = 0;
    playbin_->setState(GST_STATE_READY);
    pipelineState_ = GST_STATE_READY;
    // No further message will finish these seeks, so their callers are told now that they did not
    // succeed.
    if (auto s = std::exchange(pendingSeek_, std::nullopt); s && s->completion) s->completion(false);
    if (auto s = std::exchange(seekInFlight_, std::nullopt); s && s->completion) s->completion(false);
    NotificationCenter::defaultCenter().postNotificationName(AVPlayerItemFailedToPlayToEndTimeNotification,
                                                             Value(item_->identifier()));
}

} // namespace lv
