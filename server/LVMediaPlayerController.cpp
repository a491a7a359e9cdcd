#include "server/LVMediaPlayerController.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "cast/LVMediaManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UINavigationController.h"

using namespace lv;

namespace {

constexpr double kHideBarsAfter = 2.0;
constexpr double kPhotoHandOver = 0.1;

UIImage Placeholder() {
    std::string path = Bundle::mainBundle().pathForResource("video_player_bg", "jpg");
    return path.empty() ? UIImage() : UIImage::imageWithContentsOfFile(path);
}

std::optional<std::string> Text(const Dictionary& d, const char* key) {
    const Value* v = d.find(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->asString();
}

} // namespace

LVMediaPlayerController::LVMediaPlayerController() = default;

LVMediaPlayerController::~LVMediaPlayerController() {
    // The player goes with its screen; controllers hear that nothing plays
    // (its callbacks no longer reach this screen, so it is told here).
    if (manager_ && manager_->assetURL()) manager_->stop();
    if (reported_ && *reported_ != "STOPPED") {
        LVMediaManager& media = LVMediaManager::shareInstance();
        media.setRendererStateVariable("TransportState", "STOPPED");
        media.setRendererStateVariable("CurrentTransportActions", "Play");
    }
}

std::weak_ptr<LVMediaPlayerController> LVMediaPlayerController::weakSelf() {
    return std::static_pointer_cast<LVMediaPlayerController>(shared_from_this());
}

void LVMediaPlayerController::viewDidLoad() {
    UIViewController::viewDidLoad();
    std::weak_ptr<LVMediaPlayerController> weak = weakSelf();

    // 1. A black screen with the share button.
    view().setBackgroundColor(UIColor::blackColor());
    navigationItem()->rightBarButtonItems = {UIBarButtonItem::withSystemItem(
        UIBarButtonSystemItem::Action, [weak](UIBarButtonItem&) {
            if (auto self = weak.lock()) self->onBtnAction();
        })};

    // 2. Controllers on the network drive this screen from now on.
    LVMediaManager& media = LVMediaManager::shareInstance();
    previousDelegate_ = media.rendererDelegate();
    media.setRendererDelegate(std::weak_ptr<LVMediaRendererDelegate>(weak.lock()));

    // 3. Overlay, manager and the controller binding them to this view.
    controlView_ = std::make_shared<PlayerControlView>();
    controlView_->fastViewAnimated = true;
    controlView_->setBottomProgressAlpha(0);
    manager_ = std::make_shared<PlayerManager>();
    player_ = PlayerController::playerWithPlayerManager(manager_, viewRef());
    player_->setControlView(controlView_);

    // 5 first, so that the first asset's reports reach the renderer.
    controlView_->backBtnClickCallback = [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->player_->stop();
        if (auto* nav = self->navigationController()) nav->popViewControllerAnimated(true);
    };
    controlView_->controlViewAppearedCallback = [weak](bool shown) {
        auto self = weak.lock();
        if (!self) return;
        if (auto* nav = self->navigationController()) nav->setNavigationBarHidden(!shown, true);
        self->setNeedsStatusBarAppearanceUpdate();
    };
    player_->orientationWillChange = [weak](bool) {
        if (auto self = weak.lock()) self->setNeedsStatusBarAppearanceUpdate();
    };
    // At the end the controller hears STOPPED (it may push its next item);
    // the player waits at the start for Play.
    player_->playerDidToEnd = [weak] {
        if (auto self = weak.lock()) self->manager_->rewind();
    };
    player_->playerPlayStateChanged = [weak](PlayerPlaybackState state) {
        if (auto self = weak.lock()) self->reportState(state);
    };
    player_->playerPlayTimeChanged = [weak](double current, double duration) {
        if (auto self = weak.lock()) self->reportTime(current, duration);
    };

    // 4. What to play.
    applyOrigin();
    showMedia(PlayerFullScreenMode::Automatic);
}

void LVMediaPlayerController::applyOrigin() {
    // Our own screens' media plays as soon as it opens; a controller's waits for its Play.
    manager_->networkOnly = fromNetwork_;
    manager_->shouldAutoPlay = !fromNetwork_ || std::exchange(playOnLoad_, false);
    controlView_->networkOnly = fromNetwork_;
}

void LVMediaPlayerController::showMedia(PlayerFullScreenMode mode) {
    std::string title = Text(dicMedia_, "title").value_or("");
    manager_->setAssetURL(Text(dicMedia_, "media_url"));
    controlView_->showTitle(title, Text(dicMedia_, "thumb_url"), Placeholder(), mode);
    setTitle(title);
}

void LVMediaPlayerController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    player_->setViewControllerDisappear(false);
    UINavigationController* nav = navigationController();
    if (!nav) return;
    nav->navigationBar().translucent = true;
    std::weak_ptr<LVMediaPlayerController> weak = weakSelf();
    dispatchMainAfter(seconds(kHideBarsAfter), [weak, animated] {
        auto self = weak.lock();
        if (!self) return;
        // Only while this screen is on top: popped in the meantime, the bar
        // it would hide is the screen's below, which shows it.
        auto* nav = self->navigationController();
        if (nav && nav->topViewController() == self.get()) nav->setNavigationBarHidden(true, animated);
    });
}

void LVMediaPlayerController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    player_->setViewControllerDisappear(true);
    if (!isMovingFromParentViewController()) return;
    // Leaving for good, however: controllers hear STOPPED before the screen
    // goes, and their next push reaches the screen that had the role before
    // (the home screen opens a new player for it), not this one on its way out.
    if (manager_->assetURL() || (reported_ && *reported_ != "STOPPED")) manager_->stop();
    handBackRenderer();
    if (UINavigationController* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->navigationBar().translucent = false;
    }
}

void LVMediaPlayerController::handBackRenderer() {
    LVMediaManager& media = LVMediaManager::shareInstance();
    if (media.rendererDelegate().get() != static_cast<LVMediaRendererDelegate*>(this)) return;
    media.setRendererDelegate(std::exchange(previousDelegate_, {}));
}

void LVMediaPlayerController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    if (player_) player_->layoutPlayer();
}

bool LVMediaPlayerController::prefersStatusBarHidden() const {
    UINavigationController* nav = navigationController();
    return nav && nav->isNavigationBarHidden();
}

void LVMediaPlayerController::playMedia(const Dictionary& item, std::int64_t type) {
    (void)type;
    // A window without the keyboard focus still plays what a phone sends;
    // only one put away (minimized) ignores it.
    if (UIApplication::sharedApplication().applicationState() == UIApplicationState::Background) return;
    if (!isViewLoaded()) return;
    fromNetwork_ = true;
    applyOrigin();
    Dictionary media;
    media.set("title", Value(Text(item, "title").value_or("")));
    media.set("media_url", Value(Text(item, "url").value_or("")));
    if (auto thumb = Text(item, "thumb_url")) media.set("thumb_url", Value(*thumb));
    dicMedia_ = std::move(media);
    showMedia(PlayerFullScreenMode::Landscape);
}

void LVMediaPlayerController::onBtnAction() { shareCurrentMedia(); }

void LVMediaPlayerController::OnPlay() {
    if (manager_)
        manager_->play();
    else
        playOnLoad_ = true;  // a Play that came before the view
}

void LVMediaPlayerController::OnPause() {
    if (manager_) manager_->pause();
}

void LVMediaPlayerController::OnSeek(std::int64_t milliseconds) {
    if (!manager_) return;
    double target = static_cast<double>(milliseconds) / 1000.0;
    manager_->seekToTime(target);
    controlView_->showSeekPreview(target, manager_->totalTime());
}

void LVMediaPlayerController::OnStop() {
    if (manager_) manager_->stop();
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void LVMediaPlayerController::OnSetVolume(float volume) {
    if (manager_) manager_->setVolume(volume);
}

void LVMediaPlayerController::OnSetMute(bool mute) {
    if (manager_) manager_->setMuted(mute);
}

void LVMediaPlayerController::OnSetAVTransportURI(const std::string& uri) {
    // The pushed item is loaded here and waits for Play; anything else
    // (a push this screen did not take) reads as stopped.
    if (manager_ && manager_->assetURL() == uri) {
        reportState(manager_->playState());
        return;
    }
    LVMediaManager& media = LVMediaManager::shareInstance();
    media.setRendererStateVariable("TransportState", "STOPPED");
    media.setRendererStateVariable("CurrentTransportActions", "Play");
}

void LVMediaPlayerController::OnOpenPhoto(const Dictionary& item) {
    UINavigationController* nav = navigationController();
    if (!nav) return;
    auto stack = nav->viewControllers();
    std::weak_ptr<UIViewController> root = stack.empty() ? nullptr : stack.front();
    dispatchMainAfter(seconds(kPhotoHandOver), [root, item] {
        auto screen = root.lock();
        if (auto* delegate = dynamic_cast<LVMediaRendererDelegate*>(screen.get())) delegate->OnOpenPhoto(item);
    });
    nav->popViewControllerAnimated(false);
}

const char* LVMediaPlayerController::TransportStateOf(PlayerPlaybackState state) {
    switch (state) {
        case PlayerPlaybackState::Playing: return "PLAYING";
        case PlayerPlaybackState::Paused: return "PAUSED_PLAYBACK";
        case PlayerPlaybackState::Unknown:
        case PlayerPlaybackState::Failed:
        case PlayerPlaybackState::Stopped: break;
    }
    return "STOPPED";
}

const char* LVMediaPlayerController::TransportActionsOf(PlayerPlaybackState state, bool hasAsset) {
    switch (state) {
        case PlayerPlaybackState::Playing: return "Pause,Stop,Seek";
        case PlayerPlaybackState::Paused: return "Play,Stop,Seek";
        case PlayerPlaybackState::Failed: return "Stop";
        case PlayerPlaybackState::Unknown:
        case PlayerPlaybackState::Stopped: break;
    }
    return hasAsset ? "Play,Seek" : "Play";
}

std::string LVMediaPlayerController::TransportTime(double seconds) {
    long total = seconds > 0 && std::isfinite(seconds) ? std::lround(std::floor(seconds)) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

void LVMediaPlayerController::reportState(PlayerPlaybackState state) {
    LVMediaManager& media = LVMediaManager::shareInstance();
    reported_ = TransportStateOf(state);
    media.setRendererStateVariable("TransportState", *reported_);
    media.setRendererStateVariable("TransportStatus",
                                   state == PlayerPlaybackState::Failed ? "ERROR_OCCURRED" : "OK");
    media.setRendererStateVariable("CurrentTransportActions",
                                   TransportActionsOf(state, manager_->assetURL().has_value()));
    reportTime(manager_->currentTime(), manager_->totalTime());
}

void LVMediaPlayerController::reportTime(double current, double duration) {
    LVMediaManager& media = LVMediaManager::shareInstance();
    std::string position = TransportTime(current);
    media.setRendererStateVariable("RelativeTimePosition", position);
    media.setRendererStateVariable("AbsoluteTimePosition", position);
    // A length the media does not tell yet keeps the one the push's metadata stated.
    if (!(duration >= 1)) return;
    std::string length = TransportTime(duration);
    media.setRendererStateVariable("CurrentTrackDuration", length);
    media.setRendererStateVariable("CurrentMediaDuration", length);
}
