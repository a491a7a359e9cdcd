#pragma once
// The bridge between the companion watch application and the casting stack:
// answers the companion's commands (device lists, selection, browsing, play,
// pause, stop, volume, a spoken message, restarts of the services),
// publishes the application context, pushes transport events, runs its own
// end-of-play detection with a continuation to the next item of the folder
// the companion paged through, serves small JPEG thumbnails of artwork URLs
// and casts the voice recordings the companion sends.
//
// Threads: the session's callbacks arrive on its serial queue. Commands,
// the fields, the timer and every call of the media manager run on the main
// thread (the bridge moves there first). Thumbnails are fetched on the
// session's queue; the thumbnail cache is locked. Received files are stored
// on the session's queue and cast on the main thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/watch/WCSession.h"

class LVMediaManager;

class LVWKHelper : public lv::WCSessionDelegate, public std::enable_shared_from_this<LVWKHelper> {
public:
    using Reply = std::function<void(const lv::Dictionary&)>;

    // The one instance, on the default session; made on first use.
    static LVWKHelper& sharedInstance();

    // A bridge on `session` (tests make their own).
    explicit LVWKHelper(lv::WCSession& session);
    ~LVWKHelper() override;
    LVWKHelper(const LVWKHelper&) = delete;
    LVWKHelper& operator=(const LVWKHelper&) = delete;

    // Main thread. (Re)starts the session; with a paired companion the
    // context follows 1 s later and the transport notifications are observed.
    void initWCSession();
    // Main thread.
    void updateApplicationContext();
    // Main thread. `reply` may be empty: nothing is replied then.
    void handleWKCmd(const std::string& cmd, const lv::Dictionary& params, Reply reply);
    bool isPlayingMusic() const;

    // The companion's messages, on the session's queue.
    void sessionDidReceiveMessageReplyHandler(lv::WCSession& session, const lv::Dictionary& message,
                                              std::function<void(const lv::Dictionary&)> replyHandler) override;
    void sessionDidReceiveMessageDataReplyHandler(lv::WCSession& session, const lv::Data& data,
                                                  std::function<void(const lv::Data&)> replyHandler) override;
    void sessionDidReceiveFile(lv::WCSession& session, const lv::WCSessionFile& file) override;
    // The first hello of a companion: what initWCSession does at launch for a paired one.
    void sessionWatchStateDidChange(lv::WCSession& session) override;

    // Notification handlers; any thread (they move to the main thread).
    void OnTransportStateChanged(const lv::Value& state);
    void OnDidGetPosition(const lv::Value& position);
    void OnDidGetVolume(const lv::Value& volume);

    // Main thread.
    void startUpdatePosition();
    void stopUpdatePosition();
    void updateCurrentTime();
    void cmdStopPlay();
    void onEndOfPlay();

    // The JPEG reply to a thumbnail request (empty data for anything that
    // fails); any thread but the main one, as it waits for the download.
    lv::Data thumbnailReply(const lv::Data& request);

    // Read by tests.
    std::int64_t currentVolume() const { return currentVolume_; }
    std::int64_t currentPosition() const { return currentPosition_; }
    std::int64_t currentDuration() const { return currentDuration_; }
    bool mediaWasPlayed() const { return mediaWasPlayed_; }
    std::uint64_t currentMediaType() const { return currentMediaType_; }
    int lastTransportState() const { return lastTransportState_; }
    bool updateTimerRunning() const { return updateTimer_ != 0; }
    const std::optional<std::string>& lastPlayedMediaObject() const { return lastPlayedMediaObject_; }
    const std::optional<std::vector<std::string>>& mediaObjects() const { return mediaObjects_; }

    // The position poll's interval (tests slow it down).
    double positionPollSeconds = 1.0;
    // A STOPPED of a watch-started item counts as its end when, by its last
    // position and the time since, at most this much was left.
    static constexpr std::int64_t kEndSlackMs = 2500;
    // The longest download of one thumbnail, and the most bytes it may have.
    static constexpr double kThumbnailTimeout = 15;
    static constexpr std::int64_t kThumbnailMaxBytes = 16 * 1024 * 1024;

private:
    // An NSCache of JPEG data by URL text, thread-safe; the oldest entries
    // go first when it is full.
    class ThumbnailCache {
    public:
        explicit ThumbnailCache(std::string name) : name_(std::move(name)) {}
        const std::string& name() const { return name_; }
        std::optional<lv::Data> objectForKey(const std::string& key);
        void setObject(lv::Data data, const std::string& key);

    private:
        static constexpr std::size_t kCountLimit = 1000;
        std::string name_;
        std::mutex mutex_;
        std::map<std::string, lv::Data> entries_;
        std::deque<std::string> order_;
    };

    void sendEvent(const lv::Dictionary& event);
    static lv::Dictionary appContext(LVMediaManager& manager);
    static lv::Dictionary watchMediaItem(const std::string& objectId, const lv::Dictionary& browseItem);
    void playMedia(const std::string& objectId, const Reply& reply);
    void openAndPlay(const std::string& objectId, const Reply& reply);
    void sendMsg(const std::string& text);
    void continueAfterEndOfPlay(const std::string& endedObject);
    // Whether the item stopped where it would have ended (main thread).
    bool stoppedAtItsEnd() const;
    // Runs `task` on the main thread while this bridge lives.
    void onMain(std::function<void(LVWKHelper&)> task);
    void afterOnMain(double seconds, std::function<void(LVWKHelper&)> task, const void* target = nullptr);

    lv::WCSession& session_;
    const std::unique_ptr<ThumbnailCache> thumbnailCache_;
    std::int64_t currentVolume_ = 0;
    std::int64_t currentPosition_ = 0;
    std::int64_t currentDuration_ = 0;
    bool mediaWasPlayed_ = false;
    std::uint64_t currentMediaType_ = 0;
    int lastTransportState_ = 0;
    lv::TimerId updateTimer_ = 0;
    std::optional<std::string> lastPlayedMediaObject_;
    // The renderer reported PLAYING of the item the watch started last, and
    // nothing has stopped it yet (neither the watch nor a new item).
    bool itemPlaying_ = false;
    // When the last position answer came, on the main loop's clock.
    lv::TimePoint positionTime_{};
    std::optional<std::vector<std::string>> mediaObjects_;
    // The last Stop of cmdStopPlay and the last handled end of play, on the
    // main loop's clock; both start far enough back to let the first through.
    lv::TimePoint lastStopTime_;
    lv::TimePoint lastEndOfPlayTime_;
    // The target under which the pending onEndOfPlay calls are scheduled.
    const char endOfPlayTarget_ = 0;
};
