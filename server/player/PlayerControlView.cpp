/*
 * Draws the overlay on top of a playing video and reports taps through callbacks; it holds no
 * player of its own. The constructor builds all subviews once, and layoutSubviews gives them their
 * frames from the current bounds. Titles, times and the play state are pushed in from outside,
 * while touches flip the controls between shown and hidden. Work that finishes later, such as a
 * cover download or the seek preview's timer, holds a weak reference to alive_ and does nothing
 * once the view is gone.
 */
#include "server/player/PlayerControlView.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/net/URLSession.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIProgressView.h"
#include "server/player/PlayerManager.h"

namespace lv {

namespace {

// Bar heights in points, used by layoutSubviews. The top bar is 20 higher than its 44-point button
// and title, which sit at its lower edge.
constexpr double kTopBarHeight = 64;
constexpr double kBottomBarHeight = 44;
// Seconds, like kSeekPreviewShown, which counts from the latest seek to the moment the preview
// starts to go.
constexpr double kFade = 0.25;
constexpr double kSeekPreviewShown = 1.0;
// The biggest cover we take in.
constexpr std::int64_t kMaxCoverBytes = 8 * 1024 * 1024;
// How long a cover may take before the placeholder stays, in seconds.
constexpr double kCoverTimeout = 15;

std::shared_ptr<UILabel> Label(double size) {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(UIColor::whiteColor());
    label->setFont(UIFont::systemFontOfSize(size));
    return label;
}

std::shared_ptr<UIButton> Button(const std::string& title, const std::string& id) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setTitle(title);
    button->setTitleColor(UIColor::whiteColor());
    button->setAccessibilityIdentifier(id);
    return button;
}

std::optional<std::string> FilePath(const std::string& url) {
    if (url.rfind("file://", 0) != 0) return std::nullopt;
    return url.substr(7);
}

} // namespace

// The order of the addSubview calls is the stacking order: the cover lies at the back, the bars
// above it and the seek preview on top of all.
PlayerControlView::PlayerControlView() {
    setBackgroundColor(UIColor::clearColor());
    setAccessibilityIdentifier("player.controls");
    cover_ = std::make_shared<UIImageView>();
    cover_->setContentMode(UIViewContentMode::ScaleAspectFit);
    cover_->setAccessibilityIdentifier("player.cover");
    // Touches on the cover must reach the overlay itself, whose touchesEnded toggles the controls.
    cover_->setUserInteractionEnabled(false);
    addSubview(cover_);

    topBar_ = std::make_shared<UIView>();
    topBar_->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    back_ = Button("<", "player.back");
    back_->addTarget(this, [this](UIControl*, UIEvent*) {
        // The callback is looked up at the time of the tap, so the owner may set, replace or clear
        // it after construction. The other two buttons work the same way.
        if (backBtnClickCallback) backBtnClickCallback();
    }, UIControlEventTouchUpInside);
    title_ = Label(15);
    title_->setAccessibilityIdentifier("player.title");
    topBar_->addSubview(back_);
    topBar_->addSubview(title_);
    addSubview(topBar_);

    bottomBar_ = std::make_shared<UIView>();
    bottomBar_->setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
    play_ = Button("Play", "player.play");
    play_->addTarget(this, [this](UIControl*, UIEvent*) {
        if (playPauseCallback) playPauseCallback();
    }, UIControlEventTouchUpInside);
    full_ = Button("[ ]", "player.fullscreen");
    full_->addTarget(this, [this](UIControl*, UIEvent*) {
        if (fullScreenCallback) fullScreenCallback();
    }, UIControlEventTouchUpInside);
    time_ = Label(12);
    time_->setAccessibilityIdentifier("player.time");
    time_->setText(formatTime(0) + " / " + formatTime(0));
    progress_ = std::make_shared<UIProgressView>();
    progress_->setAccessibilityIdentifier("player.progress");
    for (auto v : std::initializer_list<std::shared_ptr<UIView>>{play_, time_, progress_, full_})
        bottomBar_->addSubview(v);
    addSubview(bottomBar_);

    bottomProgress_ = std::make_shared<UIProgressView>();
    bottomProgress_->setAccessibilityIdentifier("player.bottomProgress");
    // Hidden at first because the controls start out shown; setControlsAlpha keeps the two
    // opposite from then on.
    bottomProgress_->setHidden(true);
    addSubview(bottomProgress_);

    seekPreview_ = std::make_shared<UIView>();
    seekPreview_->setBackgroundColor(UIColor::colorWithWhite(0, 0.7));
    seekPreview_->setAccessibilityIdentifier("player.seekPreview");
    seekLabel_ = Label(14);
    seekLabel_->setTextAlignment(NSTextAlignment::Center);
    seekProgress_ = std::make_shared<UIProgressView>();
    seekPreview_->addSubview(seekLabel_);
    seekPreview_->addSubview(seekProgress_);
    seekPreview_->setHidden(true);
    addSubview(seekPreview_);
}

PlayerControlView::~PlayerControlView() {
    if (coverTask_) coverTask_->cancel();
}

// Starts a new item: the placeholder is put up at once, so no earlier cover stays visible while
// the new one loads or when there is none. networkOnly is read here and must be set before the
// call.
void PlayerControlView::showTitle(const std::string& title, const std::optional<std::string>& coverURL,
                                  const UIImage& placeholder, PlayerFullScreenMode mode) {
    title_->setText(title);
    mode_ = mode;
    cover_->setHidden(false);
    cover_->setImage(placeholder);
    if (coverTask_) coverTask_->cancel();
    coverTask_.reset();
    if (coverURL && PlayerManager::canOpenURL(*coverURL, networkOnly)) loadCover(*coverURL, placeholder);
    setNeedsLayout();
}

const std::string& PlayerControlView::title() const { return title_->text(); }

const UIImage& PlayerControlView::coverImage() const { return cover_->image(); }

void PlayerControlView::setCoverHidden(bool hidden) { cover_->setHidden(hidden); }

// A local file is read on the spot and needs no task. Other URLs are fetched in the background,
// and the result is set on the main thread.
void PlayerControlView::loadCover(const std::string& url, const UIImage& placeholder) {
    if (auto path = FilePath(url)) {
        UIImage image = UIImage::imageWithContentsOfFile(*path);
        cover_->setImage(image ? image : placeholder);
        return;
    }
    std::weak_ptr<int> alive = alive_;
    coverTask_ = URLSession::sharedSession().dataTaskWithRequest(
        URLRequest(url, URLRequestCachePolicy::UseProtocolCachePolicy, kCoverTimeout),
        [this, alive, placeholder](const Data& data, const URLResponse* response, const std::optional<Error>& error) {
            // The shared session answers on its own queue: the view is the main thread's.
            bool ok = !error && response && response->statusCode < 400;
            // The data arrives by reference and the main-thread block runs later, so the block
            // needs its own copy. An error, a missing response or a status of 400 and up leaves it
            // empty, which leads to the placeholder below.
            Data copy = ok ? data : Data();
            dispatchMainAsync([this, alive, copy = std::move(copy), placeholder] {
                // Tested on the main thread, where the view also lives and dies, so it cannot go
                // away between this test and the use of cover_.
                if (alive.expired()) return;
                UIImage image = copy.empty() ? UIImage() : UIImage::imageWithData(copy);
                cover_->setImage(image ? image : placeholder);
            });
        },
        kMaxCoverBytes);
    // A task is created suspended; without this call nothing is fetched.
    coverTask_->resume();
}

void PlayerControlView::setBottomProgressAlpha(double alpha) {
    bottomAlpha_ = alpha;
    bottomProgress_->setAlpha(alpha);
}

// Fades both bars together and switches the thin bar the opposite way. The thin bar is not part of
// the animation: it appears or vanishes at once.
void PlayerControlView::setControlsAlpha(double alpha, bool animated) {
    auto apply = [this, alpha] {
        topBar_->setAlpha(alpha);
        bottomBar_->setAlpha(alpha);
    };
    if (animated)
        UIView::animateWithDuration(kFade, apply);
    else
        apply();
    bottomProgress_->setHidden(alpha > 0);
}

// shown_ changes before the callback runs, so a listener that asks isShown() gets the new state.
// The callback also runs when the controls were already shown.
void PlayerControlView::showControlView(bool animated) {
    shown_ = true;
    setControlsAlpha(1, animated);
    if (controlViewAppearedCallback) controlViewAppearedCallback(true);
}

void PlayerControlView::hideControlView(bool animated) {
    shown_ = false;
    setControlsAlpha(0, animated);
    if (controlViewAppearedCallback) controlViewAppearedCallback(false);
}

void PlayerControlView::touchesEnded(const UITouchSet&, UIEvent*) {
    if (shown_)
        hideControlView(true);
    else
        showControlView(true);
}

// The title names what a tap will do, not the current state.
void PlayerControlView::setPlaying(bool playing) { play_->setTitle(playing ? "Pause" : "Play"); }

void PlayerControlView::setPlayTime(double current, double total) {
    time_->setText(formatTime(current) + " / " + formatTime(total));
    // An unknown length (0 or NaN) fails the test and gives an empty bar instead of a division by
    // zero. A position past the end is held at 1; 30 of 120 seconds gives 0.25.
    float share = total > 0 ? static_cast<float>(std::min(1.0, current / total)) : 0.0f;
    progress_->setProgress(share);
    bottomProgress_->setProgress(share);
}

// Shows the target of a seek and takes it away after kSeekPreviewShown. A further call during that
// time updates the text and starts the wait anew.
void PlayerControlView::showSeekPreview(double target, double total) {
    seekLabel_->setText(formatTime(target) + " / " + formatTime(total));
    seekProgress_->setProgress(total > 0 ? static_cast<float>(std::min(1.0, target / total)) : 0.0f);
    seekPreview_->setHidden(false);
    if (fastViewAnimated) {
        seekPreview_->setAlpha(0);
        UIView::animateWithDuration(kFade, [this] { seekPreview_->setAlpha(1); });
    } else {
        seekPreview_->setAlpha(1);
    }
    // Each call takes a new number, and a timer acts only if its number is still the latest. With
    // seeks at 0 s and 0.6 s, the first timer fires at 1 s, finds 2 instead of 1 and returns; the
    // second hides the preview at 1.6 s.
    std::uint64_t generation = ++seekGeneration_;
    std::weak_ptr<int> alive = alive_;
    dispatchMainAfter(seconds(kSeekPreviewShown), [this, alive, generation] {
        if (alive.expired() || generation != seekGeneration_) return;
        if (!fastViewAnimated) {
            seekPreview_->setHidden(true);
            return;
        }
        UIView::animateWithDuration(kFade, [this] { seekPreview_->setAlpha(0); }, [this, alive, generation](bool) {
            // Checked again because another seek may have shown the preview during the fade;
            // hiding it then would cut the new one short.
            if (!alive.expired() && generation == seekGeneration_) seekPreview_->setHidden(true);
        });
    });
}

bool PlayerControlView::isSeekPreviewShown() const { return !seekPreview_->isHidden(); }

// Only records the state and marks the button; moving and turning the views is the player
// controller's work.
void PlayerControlView::setFullScreen(bool fullScreen) {
    fullScreen_ = fullScreen;
    full_->setSelected(fullScreen);
    setNeedsLayout();
}

void PlayerControlView::layoutSubviews() {
    CGRect b = bounds();
    double w = b.size.width, h = b.size.height;
    cover_->setFrame(b);
    topBar_->setFrame({{0, 0}, {w, kTopBarHeight}});
    back_->setFrame({{8, kTopBarHeight - 44}, {44, 44}});
    // The widths left over are kept from going negative in a very narrow view, here and for the
    // progress bar.
    title_->setFrame({{56, kTopBarHeight - 44}, {std::max(0.0, w - 64), 44}});
    bottomBar_->setFrame({{0, h - kBottomBarHeight}, {w, kBottomBarHeight}});
    play_->setFrame({{4, 0}, {56, kBottomBarHeight}});
    time_->setFrame({{64, 0}, {110, kBottomBarHeight}});
    // Fills the space between the time label and the full-screen button: at a width of 375 it is
    // 145 wide and ends at 323, 4 points before the button. Its y of 20 centres the 4-point bar in
    // the 44-point strip.
    progress_->setFrame({{178, kBottomBarHeight / 2 - 2}, {std::max(0.0, w - 178 - 52), 4}});
    full_->setFrame({{w - 48, 0}, {44, kBottomBarHeight}});
    bottomProgress_->setFrame({{0, h - 2}, {w, 2}});
    seekPreview_->setFrame({{w / 2 - 80, h / 2 - 30}, {160, 60}});
    seekLabel_->setFrame({{0, 8}, {160, 24}});
    seekProgress_->setFrame({{12, 42}, {136, 4}});
}

void PlayerControlView::inspectorState(std::vector<std::string>& out) const {
    out.push_back(shown_ ? "shown" : "hidden");
    if (fullScreen_) out.push_back("full screen");
    switch (mode_) {
        case PlayerFullScreenMode::Automatic: out.push_back("mode automatic"); break;
        case PlayerFullScreenMode::Landscape: out.push_back("mode landscape"); break;
        case PlayerFullScreenMode::Portrait: out.push_back("mode portrait"); break;
    }
}

// Fractions are cut off, not rounded: 59.9 gives "0:59", 125 gives "2:05" and 3725 gives
// "1:02:05". Negative, NaN and infinite values count as 0, since converting the latter two to long
// is undefined.
std::string PlayerControlView::formatTime(double seconds) {
    long total = seconds > 0 && std::isfinite(seconds) ? static_cast<long>(seconds) : 0;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

} // namespace lv
