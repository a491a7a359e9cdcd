/*
 * Puts playback controls over a video view and keeps them in step with the player. A player set
 * before the view loads is only stored; viewDidLoad() then connects it, and later changes connect
 * at once. The periodic observer, the play button and a player change all end in updateControls(),
 * which reads the state afresh from the player.
 */
#include "platform/ui/AVPlayerViewController.h"

#include <cmath>
#include <cstdio>

#include "platform/ui/UIFont.h"

namespace lv {
namespace {

constexpr double kBarHeight = 44, kMargin = 12, kLabelWidth = 56;

std::shared_ptr<UILabel> timeLabel(const char* id, NSTextAlignment alignment) {
    auto label = std::make_shared<UILabel>();
    label->setAccessibilityIdentifier(id);
    label->setTextColor(UIColor::whiteColor());
    label->setFont(UIFont::monospacedDigitSystemFontOfSize(13));
    label->setTextAlignment(alignment);
    return label;
}

} // namespace

AVPlayerViewController::AVPlayerViewController() { modalPresentationStyle = UIModalPresentationStyle::FullScreen; }

AVPlayerViewController::~AVPlayerViewController() { unobserve(); }

std::string AVPlayerViewController::timeText(double seconds) {
    // Tested first, since lround has no defined result for these. Negative times count as zero,
    // and rounding comes before the split, so 59.6 becomes 60 and reads "1:00".
    if (std::isnan(seconds) || std::isinf(seconds)) return "--:--";
    long s = std::lround(std::max(0.0, seconds));
    char buf[32];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

void AVPlayerViewController::setPlayer(std::shared_ptr<AVPlayer> player) {
    // Comes before the replacement, because the observer token belongs to the old player.
    unobserve();
    player_ = std::move(player);
    if (!isViewLoaded()) return;
    videoView_->setPlayer(player_);
    observe();
    updateControls();
}

void AVPlayerViewController::viewDidLoad() {
    view().setBackgroundColor(UIColor::blackColor());
    videoView_ = std::make_shared<AVPlayerView>();
    videoView_->setAccessibilityIdentifier("player.video");
    view().addSubview(videoView_);

    bar_ = std::make_shared<UIView>();
    bar_->setBackgroundColor(UIColor{0, 0, 0, 0.5});
    view().addSubview(bar_);
    playPause_ = UIButton::buttonWithType(UIButtonType::System);
    playPause_->setAccessibilityIdentifier("player.playPause");
    playPause_->setTintColor(UIColor::whiteColor());
    playPause_->addTarget(this, [this](UIControl*, UIEvent*) { togglePlay(); }, UIControlEventTouchUpInside);
    elapsed_ = timeLabel("player.elapsed", NSTextAlignment::Right);
    remaining_ = timeLabel("player.remaining", NSTextAlignment::Left);
    scrubber_ = std::make_shared<UISlider>();
    scrubber_->setAccessibilityIdentifier("player.scrubber");
    scrubber_->minimumTrackTintColor = UIColor::whiteColor();
    scrubber_->addTarget(
        this,
        [this](UIControl*, UIEvent*) {
            // A timescale of 600 turns 2.5 seconds into 1500/600. The label is set right here
            // instead of waiting for the next tick.
            if (player_) player_->seekToTime(CMTimeMakeWithSeconds(scrubber_->value(), 600));
            elapsed_->setText(timeText(scrubber_->value()));
        },
        UIControlEventValueChanged);
    for (auto v : std::initializer_list<std::shared_ptr<UIView>>{playPause_, elapsed_, scrubber_, remaining_})
        bar_->addSubview(v);

    done_ = UIButton::buttonWithType(UIButtonType::System);
    done_->setAccessibilityIdentifier("player.done");
    done_->setTitle("Done");
    done_->setTintColor(UIColor::whiteColor());
    done_->setTitleColor(UIColor::whiteColor());
    done_->addTarget(this, [this](UIControl*, UIEvent*) { dismissViewControllerAnimated(true); },
                     UIControlEventTouchUpInside);
    view().addSubview(done_);

    // Connected last, as updateControls() uses the controls built above.
    videoView_->setPlayer(player_);
    observe();
    updateControls();
}

void AVPlayerViewController::viewDidLayoutSubviews() {
    CGRect b = view().bounds();
    UIEdgeInsets safe = view().safeAreaInsets();
    videoView_->setFrame(b);
    done_->setFrame({{kMargin, safe.top + 4}, {64, 36}});
    double barY = b.size.height - safe.bottom - kBarHeight;
    // The bar reaches down through the bottom safe area so its shade has no gap, while its
    // controls stay in the upper 44 points.
    bar_->setFrame({{0, barY}, {b.size.width, kBarHeight + safe.bottom}});
    playPause_->setFrame({{kMargin, 4}, {36, 36}});
    double x = kMargin + 36 + 4;
    elapsed_->setFrame({{x, 0}, {kLabelWidth, kBarHeight}});
    // What remains after the button, both labels and the gaps. At a width of 390, x is 52 and the
    // scrubber gets 202: it spans 114 to 316, and the remaining label spans 322 to 378, leaving
    // the 12 point margin. Narrow views stop at zero.
    double scrubWidth = std::max(0.0, b.size.width - x - 2 * kLabelWidth - 2 * kMargin);
    scrubber_->setFrame({{x + kLabelWidth + 6, (kBarHeight - 31) / 2}, {scrubWidth, 31}});
    remaining_->setFrame({{x + kLabelWidth + 12 + scrubWidth, 0}, {kLabelWidth, kBarHeight}});
    // Read during layout, so a change to either setting shows after the next layout pass.
    bool controls = showsPlaybackControls;
    bar_->setHidden(!controls);
    done_->setHidden(!controls || !showsDoneButton);
}

void AVPlayerViewController::viewDidDisappear(bool) {
    // The system player stops what it plays when it goes.
    if (player_) player_->pause();
}

void AVPlayerViewController::observe() {
    // A nonzero observer_ means one is registered; the check prevents a second whose token would
    // replace the first. The callback captures a plain this, so the destructor has to unregister
    // it.
    if (!player_ || observer_) return;
    observer_ = player_->addPeriodicTimeObserverForInterval(CMTimeMake(1, 2), nullptr,
                                                            [this](CMTime) { updateControls(); });
}

void AVPlayerViewController::unobserve() {
    if (player_ && observer_) player_->removeTimeObserver(observer_);
    observer_ = 0;
}

void AVPlayerViewController::togglePlay() {
    if (!player_) return;
    if (player_->rate() > 0) player_->pause();
    else player_->play();
    updateControls();
}

void AVPlayerViewController::updateControls() {
    if (!isViewLoaded()) return;
    bool playing = player_ && player_->rate() > 0;
    playPause_->setImage(UIImage::systemImageNamed(playing ? "pause.fill" : "play.fill"));
    playPause_->setAccessibilityLabel(playing ? "Pause" : "Play");
    // NAN stands for an unknown length. It disables the scrubber, gives it a placeholder range of
    // 0 to 1 and shows dashes for the remaining time.
    double d = player_ && player_->currentItem() ? CMTimeGetSeconds(player_->currentItem()->duration()) : NAN;
    double t = player_ ? CMTimeGetSeconds(player_->currentTime()) : 0;
    bool known = !std::isnan(d) && d > 0;
    scrubber_->setEnabled(known);
    scrubber_->maximumValue = known ? float(d) : 1.f;
    // While a finger holds the thumb, the tick leaves its position alone.
    if (!scrubber_->isTracking()) scrubber_->setValue(known ? float(std::min(t, d)) : 0.f);
    elapsed_->setText(timeText(t));
    // The time is capped at the duration: 5 of 125 seconds gives "-2:00", and a time past the end
    // gives "-0:00".
    remaining_->setText(known ? "-" + timeText(d - std::min(t, d)) : timeText(NAN));
}

} // namespace lv
