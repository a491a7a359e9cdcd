// The renderer's reports to the panel: transport state, volume, position,
// the end of an item and the saving of the last one played, media info, and
// the answers to a push.
#include "cast/screens/LVControlView.h"

#include <algorithm>
#include <cmath>

#include "cast/screens/LVControlViewSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ImageViewLoader.h"
#include "shell/LVHelper.h"
#include "shell/NSStringTamo.h"
#include "shell/SettingsKeys.h"

using namespace lv::TransportState;
using lv::panel::Format;
using lv::panel::kPanelTag;
using lv::panel::Manager;

// Every report is accepted, so even those the panel has no use for need a body, such as the empty
// OnCurrentTransportActionsChanged.
bool LVControlView::respondsToSelector(PLT_MediaCtrlPointDelegate::Selector) const { return true; }

void LVControlView::OnTransportStateChanged(unsigned code) {
    auto state = static_cast<std::int32_t>(code);
    // pushFailed reads this flag: once the renderer has reported any state, a refused push no
    // longer forces the panel to Stopped.
    stateReported_ = true;
    if (state == Transitioning || state == Playing) pushRefused_ = false;
    setPlayerState(state);
    if (state == Transitioning || state == Playing) playedSuccessfully_ = true;
    // The notice appears only if the renderer still lists Play among its actions, and 0.2 seconds
    // later, after the state change has been handled.
    if (state == ErrorOccurred && (Manager().currentTransportActions() & lv::TransportAction::Play))
        after(0.2, [this] { showErrorMsg(lv::NSLocalizedString("ERR_FAILED_TO_PLAY")); });
    if (auto* d = delegate_.get(); d && d->respondsToSelector(LVControlViewDelegate::kOnTransportStateChanged))
        d->onTransportStateChanged(state);
}

void LVControlView::OnCurrentTransportActionsChanged(std::uint64_t) {}

void LVControlView::OnRendererVolumeChanged(std::int64_t v) {
    if (v == volume_) return;
    // A sudden 0 from above 10 is taken as a false reading: 35 to 0 is ignored, while 8 to 0 is
    // accepted.
    if (v == 0 && volume_ > 10) return;
    volume_ = v;
    showVolume(v);
}

void LVControlView::OnRendererPositionChanged(const lv::Array& position) {
    if (!isAudioVideo() || position.size() < 2) return;
    // Both values are milliseconds. Durations up to one second and negative positions are dropped,
    // and so is a repeated pair, which therefore does not count in positionUpdatedTimes_.
    std::int64_t p = position[0].asInteger(), d = position[1].asInteger();
    if (d < 1001 || p < 0) return;
    if (p == position_ && d == duration_) return;
    position_ = p;
    duration_ = d;
    // n is the count before this report: 0 for the first one of an item, which arms the end
    // detection again, and 1 for the second, which may resume at a saved place.
    std::int64_t n = positionUpdatedTimes_++;
    if (n == 0) {
        endOfPlayHandled_ = false;
    } else if (d >= 60000 && n == 1 && mediaInfo_.contains("start_pos")) {
        std::int64_t s = mediaInfo_.integerForKey("start_pos");
        // start_pos is in seconds and needs more than a minute on both sides. With a duration of
        // 600000, a start of 300 seeks and sets position_ to 300000; a start of 560 leaves only 40
        // seconds and is ignored.
        if (s > 60 && d / 1000 - s > 60) {
            Manager().setPosition(s);
            lv::Log::info(kPanelTag, "Media Info seek to %ld", static_cast<long>(s));
            position_ = s * 1000;
        }
    }
    // From the second report on the entry is dropped, used or not, so the item is sent to its
    // start position once at most.
    if (n > 0) mediaInfo_.remove("start_pos");
    if (!sliderProgress->isTracking() && !sliderProgress->isSelected()) {
        double t = position_ / 1000.0;
        // A stream that begins partway counts from its own start, so the offset in seconds is
        // added for display: 30 seconds played from an offset of 120 shows 150. A sum beyond the
        // duration does not move the slider.
        if (const lv::Value* start = mediaInfo_.find("stream_start_pos")) t += start->asDouble();
        if (t >= 0 && t <= d / 1000.0) updateWithMediaTime(t, d / 1000.0);
    }
    int last = Manager().lastTransportState();
    // A moving position implies playback. If the manager's last known state disagrees it is asked
    // to fetch the state, and the panel goes to Playing without waiting for the answer.
    if (last != Playing && last != PausedPlayback) Manager().getState();
    if (playerState_ != Playing && playerState_ != PausedPlayback) setPlayerState(Playing);
    double r = (duration_ - position_) / 1000.0;
    // The counter was raised above, so the first three counted reports can't announce an end.
    // Later, 58000 of 60000 leaves r = 2 and starts willPlayToEnd once.
    if (r < 3 && !endOfPlayHandled_ && positionUpdatedTimes_ >= 4) {
        endOfPlayHandled_ = true;
        willPlayToEnd(r);
        lv::Log::info(kPanelTag, ">>> 即将播放到末尾 - 剩余 %.2f 秒", r);
    }
}

void LVControlView::updateWithMediaTime(double time, double duration) {
    if (duration > 1) {
        // mediaDuration_ has to be current before updateNowPlayingInfo below publishes it.
        if (mediaDuration_ == 0 || mediaDuration_ != duration) mediaDuration_ = duration;
        sliderProgress->setEnabled(true);
        if (!btnForward->isEnabled() && isSeekable()) {
            btnBackward->setEnabled(true);
            btnForward->setEnabled(true);
        }
        updateNowPlayingInfo();
        mediaInfo_.set("position", lv::Value(time));
        mediaInfo_.set("duration", lv::Value(duration));
    }
    sliderProgress->maximumValue = static_cast<float>(duration);
    sliderProgress->setValue(static_cast<float>(time));
    refreshProgressText();
    // The check on the duration avoids a division by zero, as this line is also reached when the
    // length is unknown.
    if (toggleButtonContainer && duration > 0) toggleButtonContainer->setProgress(time / duration);
}

void LVControlView::willPlayToEnd(double r) {
    // "wasEnd" is a claim on this end: a delayed step below acts only if it can still remove the
    // entry. When mediaInfo_ has lost it in the meantime, the old timer does nothing.
    mediaInfo_.set("wasEnd", lv::Value(true));
    if (playMode_ != 3) {
        after(r + 0.1, [this] {
            if (mediaInfo_.remove("wasEnd")) onEndOfPlay();
        });
        return;
    }
    // The restart is timed to the end for the local player and slightly ahead of it for a
    // renderer. With r = 2.5 that is after 1.5 seconds for an item longer than a minute and after
    // 2.0 for a shorter one; a negative result becomes 0.
    double restart = avPlayer ? r : mediaDuration_ > 60 ? r - 1.0 : r - 0.5;
    after(std::max(0.0, restart), [this] { repeat(); });
    after(r + 3, [this] {
        if (!mediaInfo_.remove("wasEnd")) return;
        // Three seconds past the expected end, a position in the first half shows that the repeat
        // worked, for example 3500 of 240000. The end detection is then armed for the next round;
        // otherwise the item ends normally.
        if (position_ > 0 && position_ < duration_ / 2) {
            lv::Log::info(kPanelTag, "SEEK 到头成功");
            endOfPlayHandled_ = false;
        } else {
            lv::Log::info(kPanelTag, "SEEK 到头没有成功，常规处理...");
            onEndOfPlay();
        }
    });
}

void LVControlView::onEndOfPlay() {
    if (mediaType_ == lv::MediaType::Playlist) return;
    // A file in the local player has no renderer playback to stop. The delegate decides what
    // follows the item, and without one that listens the panel stops itself.
    if (!avPlayer) Manager().stopMedia();
    setPlayerState(Stopped);
    if (auto* d = delegate_.get(); d && d->respondsToSelector(LVControlViewDelegate::kOnEndOfPlay))
        d->onEndOfPlay();
    else
        stop();
}

void LVControlView::saveMediaInfo() {
    if (!isAudioVideo() || mediaInfo_.size() < 3) return;
    // An item of known length needs at least two counted positions before it is worth saving.
    if (duration_ >= 1 && positionUpdatedTimes_ < 2) return;
    float value = sliderProgress->value();
    const lv::Value& url = mediaInfo_["media_url"];
    // The same media with the slider at 0 is not saved, so that a useful earlier position is not
    // overwritten by the start.
    if (!url.isNull() && url == lastPlayedMedia_["media_url"] && value == 0) return;
    mediaInfo_.set("position", lv::Value(value));
    lastPlayedMedia_ = mediaInfo_;
    auto& defaults = lv::UserDefaults::standard();
    defaults.setObject(lv::Value(mediaInfo_), lv::SettingsKey::lastPlayedMedia);
    defaults.synchronize();
    lv::Log::info(kPanelTag, "Media Info saved with pos = %g", static_cast<double>(value));
}

void LVControlView::OnRendererGetMediaInfo(const lv::Dictionary& info) {
    lv::Log::info(kPanelTag, "%s", lv::Value(info).description().c_str());
    const lv::Value& title = info["title"];
    if (title.isString() && !title.asString().empty()) lblTitle->setText(title.asString());
    const lv::Value& type = info["type"];
    if (!type.isNull()) setMediaType(static_cast<lv::MediaTypeCode>(type.asInteger()));
    // The old picture is cleared first, so an item without a thumbnail, or one whose loading
    // fails, does not show the previous item's.
    setThumbnail(lv::UIImage());
    const lv::Value& thumb = info["thumb_uri"];
    if (thumb.isString() && !thumb.asString().empty()) {
        // The play button's image view serves only as the loader's target. Once the picture
        // arrives it goes to setThumbnail and the view is emptied again; both are held weakly
        // because loading may outlast the panel.
        auto imageView = std::static_pointer_cast<lv::UIImageView>(btnPlay->imageView().sharedFromThis());
        std::weak_ptr<lv::UIView> weak = weak_from_this();
        std::weak_ptr<lv::UIImageView> weakView = imageView;
        lv::ImageViewLoader::setImageWithURL(
            imageView, thumb.asString(), lv::UIImage(), lv::UIActivityIndicatorViewStyle::Medium,
            [weak, weakView](const lv::UIImage& image, const std::optional<lv::Error>&) {
                auto self = std::static_pointer_cast<LVControlView>(weak.lock());
                if (!self || !image) return;
                self->setThumbnail(image);
                if (auto v = weakView.lock()) v->setImage(lv::UIImage());
            });
    }
}

// A push the renderer refused: it is not playing. The notice shows on the
// screen and the item's loading state ends stopped, unless the renderer has
// since reported that it is on its way.
void LVControlView::pushFailed() {
    // The mark stays until the renderer reports Transitioning or Playing, which clears it in
    // OnTransportStateChanged.
    pushRefused_ = true;
    showErrorMsg(lv::NSLocalizedString("ERR_FAILED_TO_PLAY"));
    if (playerState_ == Playing && !stateReported_) setPlayerState(Stopped);
}

void LVControlView::OnSetAVTransportURIResult(int result) {
    // Negative results count as a refusal and can end the loading state. Codes above 400, such as
    // 701, only show a notice with the number, and 0 to 400 pass silently.
    if (result < 0) {
        pushFailed();
    } else if (result > 400) {
        showErrorMsg(Format("SetAVTransportURI Error: %d", {std::to_string(result)}));
    }
}

void LVControlView::OnPlayResult(int result) {
    if (result < 0) {
        pushFailed();
    } else if (result > 400) {
        showErrorMsg(Format("Play Error: %d", {std::to_string(result)}));
    }
}

