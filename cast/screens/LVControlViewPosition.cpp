// The panel's position, seeking and volume: the 1 s poll of the renderer or
// the system music player, the slider and the step buttons, the volume
// buttons with their notice, the play-mode cycle.
#include "cast/screens/LVControlView.h"
#include "cast/screens/LVControlViewSupport.h"

#include <algorithm>

#include "cast/LVMediaManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/MPMusicPlayerController.h"
#include "shell/LVHelper.h"
#include "shell/NSStringTamo.h"

using namespace lv::TransportState;
using lv::panel::Format;
using lv::panel::Manager;

// ---- the poll ----

void LVControlView::startUpdateTimer() {
    // A nonzero updateTimer_ means the poll is running; a second start would leave a timer that
    // nobody could cancel.
    if (updateTimer_) return;
    std::weak_ptr<lv::UIView> weak = weak_from_this();
    updateTimer_ = lv::RunLoop::main().schedule(
        lv::seconds(1.0),
        [weak] {
            if (auto self = std::static_pointer_cast<LVControlView>(weak.lock())) self->onUpdateTimer();
        },
        nullptr, lv::seconds(1.0));
}

void LVControlView::stopUpdateTimer() {
    if (!updateTimer_) return;
    lv::RunLoop::main().cancel(updateTimer_);
    // Back to 0, or startUpdateTimer would refuse to start again.
    updateTimer_ = 0;
}

void LVControlView::onUpdateTimer() {
    if (musicPlayer) {
        // While the user holds the slider, or a seek is still settling, the poll must not pull it
        // back.
        if (sliderProgress->isTracking() || sliderProgress->isSelected()) return;
        sliderProgress->setValue(static_cast<float>(musicPlayer->currentPlaybackTime()));
        refreshProgressText();
        // The check on the maximum prevents a division by zero while no length is known.
        if (toggleButtonContainer && sliderProgress->maximumValue > 0)
            toggleButtonContainer->setProgress(sliderProgress->value() / sliderProgress->maximumValue);
        return;
    }
    Manager().getState();
    int state = Manager().lastTransportState();
    // The position is requested only if the last known state has media that is not stopped.
    if (state != NoMediaPresent && state != Stopped) Manager().getPosition();
}

// ---- seeking ----

void LVControlView::refreshProgressText() {
    lblProgress->setText(lv::NSStringTamo::stringWithDuration(sliderProgress->value()) + " / " +
                         lv::NSStringTamo::stringWithDuration(sliderProgress->maximumValue));
}

void LVControlView::onSliderValueChanged(lv::UIView* sender) {
    // A maximum of 1 or less counts as no usable length, so there is nothing to seek in.
    if (sliderProgress->maximumValue <= 1) return;
    refreshProgressText();
    // While the finger is on the slider only the text follows; the seek waits for the release.
    if (sender == sliderProgress.get() && !sliderProgress->isTracking()) {
        seekMedia(sliderProgress->value());
        lv::LVHelper::lightVibrate();
    }
}

void LVControlView::onBtnBackward(lv::UIView* sender) {
    if (sender) lv::LVHelper::lightVibrate();
    stepSeek(-1);
}

void LVControlView::onBtnForward(lv::UIView* sender) {
    if (sender) lv::LVHelper::lightVibrate();
    stepSeek(1);
}

// Moves the slider a step (30 s on items above half an hour, else 10 s) and
// seeks there 0.5 s later; taps closer together gather into one seek to
// where the slider ends up. Only the pending seek is cancelled.
void LVControlView::stepSeek(int direction) {
    float step = sliderProgress->maximumValue > 1800 ? 30 : 10;
    float value = sliderProgress->value() + static_cast<float>(direction) * step;
    // Kept within the item: 3595 + 30 in a 3600 s item gives 3600. The inner max keeps the upper
    // bound from falling below the lower one, which std::clamp does not allow.
    sliderProgress->setValue(std::clamp(value, 0.0f, std::max(0.0f, sliderProgress->maximumValue)));
    // Selected keeps the music player's poll off the slider until seekMedia has run and its hold
    // is over.
    sliderProgress->setSelected(true);
    refreshProgressText();
    lv::RunLoop::main().cancelTarget(&pendingSeek_);
    double target = sliderProgress->value();
    std::weak_ptr<lv::UIView> weak = weak_from_this();
    lv::RunLoop::main().schedule(
        lv::seconds(0.5),
        [weak, target] {
            if (auto self = std::static_pointer_cast<LVControlView>(weak.lock())) self->seekMedia(target);
        },
        &pendingSeek_);
}

void LVControlView::seekMedia(double seconds) {
    // Seconds the slider stays selected after the seek; a renderer gets 1.5, so that its old
    // position does not show in between.
    double hold = 0.5;
    if (avPlayer) {
        avPlayer->seekToTime(lv::CMTimeMake(static_cast<std::int64_t>(seconds), 1));
    } else if (musicPlayer) {
        musicPlayer->setCurrentPlaybackTime(seconds);
    } else {
        if (isSeekable() && !isLocalSeekOnly()) {
            sliderProgress->setSelected(true);
            Manager().setPosition(static_cast<std::int64_t>(seconds));
            hold = 1.5;
        }
        // Reached even when no position was sent to the renderer, so the delegate can act on the
        // seek itself.
        if (auto* d = delegate_.get(); d && d->respondsToSelector(LVControlViewDelegate::kOnMediaSeek))
            d->onMediaSeek(seconds);
    }
    after(hold, [this] {
        // A highlighted slider belongs to a pan in progress, which ends its own selection.
        if (!sliderProgress->isHighlighted()) sliderProgress->setSelected(false);
    });
}

// ---- volume and modes ----

void LVControlView::showVolume(std::int64_t v) {
    std::string text;
    if (v == 0) {
        text = "🔇";
    } else {
        // The symbol changes at 40 and 80: 39 is still the lowest, 79 the middle one.
        const char* icon = v < 40 ? "🔈" : v < 80 ? "🔉" : "🔊";
        text = Format(lv::NSLocalizedString("%@ %d%%"), {icon, std::to_string(v)});
    }
    lblInfo->setText(text);
    lblInfo->setTag(1);
    after(2.0, [this] {
        lblInfo->setText("");
        lblInfo->setTag(0);
    });
}

void LVControlView::onBtnVolumeDown(lv::UIView* sender) {
    if (sender) lv::LVHelper::lightVibrate();
    if (avPlayer) {
        // The local player moves in steps of 0.1 between 0 and 1 and shows no notice.
        if (avPlayer->volume() > 0) avPlayer->setVolume(std::max(0.0f, avPlayer->volume() - 0.1f));
        return;
    }
    // Renderer volume is in percent and moves by 2, stopping at the limits: 1 becomes 0, not -1.
    volume_ = std::max<std::int64_t>(0, volume_ - 2);
    Manager().setVolume(volume_);
    showVolume(volume_);
}

void LVControlView::onBtnVolumeUp(lv::UIView* sender) {
    if (sender) lv::LVHelper::lightVibrate();
    if (avPlayer) {
        if (avPlayer->volume() < 1) avPlayer->setVolume(std::min(1.0f, avPlayer->volume() + 0.1f));
        return;
    }
    volume_ = std::min<std::int64_t>(100, volume_ + 2);
    Manager().setVolume(volume_);
    showVolume(volume_);
}

void LVControlView::onBtnPlayMode(lv::UIView* sender) {
    if (sender) lv::LVHelper::lightVibrate();
    PlayMode next = (playMode_ + 1) % 4;
    // Photos have no mode 3, so they go from 2 straight back to 0.
    if (mediaType_ == lv::MediaType::Photo && next == 3) next = 0;
    setPlayMode(next);
}
