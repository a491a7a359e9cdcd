// The panel's place on the screens: attaching and detaching, the floating
// ring (or the bar button that hosts it), minimizing and maximizing, and
// where the panel sits along the bottom of the attached screen.
#include <algorithm>
#include <cmath>
#include <limits>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "cast/screens/LVControlViewSupport.h"
#include "library/LVMusicHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/ui/CAAnimation.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/SKStoreReviewController.h"
#include "platform/ui/SqueezeTransition.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/media/AVPlayer.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "shell/FAKIconFont.h"
#include "shell/KeyWindow.h"
#include "shell/LVProductManager.h"
#include "shell/LVUIStyle.h"
#include "shell/SettingsKeys.h"

namespace {

using namespace lv::TransportState;

using lv::panel::kPanelTag;
// The top of the circle, where the ring's progress starts.
constexpr double kRingStartAngle = 4.712389;
// Height without any bottom inset; placePanelContainer adds the inset when the panel has to cover
// it.
constexpr double kPanelHeight = 95;
constexpr double kRingSide = 44, kBarRingSide = 24;

using lv::panel::Manager;

lv::UIColor MainAppLight() { return lv::LVUIStyle::color("Color.MainAppLight"); }

// Draws an icon-font glyph into a square image whose side equals the glyph size, so the size
// passed here also fixes the image's size.
lv::UIImage Glyph(const std::string& name, double size, lv::UIColor color) {
    lv::FAKIcon icon = lv::FAKIconFont::iconWithIdentifier(name, size);
    icon.foregroundColor = color;
    return icon.imageWithSize({size, size});
}

lv::CGAffineTransform Scale(double s) { return lv::CGAffineTransformScale(lv::CGAffineTransformIdentity, s, s); }

} // namespace

// The temporary shared pointer ends with this call, so the raw result does not keep the screen
// alive. It is null before attaching, after detach and once the screen is gone, so callers check
// it first.
lv::UIViewController* LVControlView::viewController() const { return viewController_.lock().get(); }

// Used when a drag begins and when an animated minimize ends. The fade-in of
// attachToViewController has its own value for a stopped player, 0.4.
double LVControlView::ringAlpha() const { return playerState_ == Stopped ? 0.5 : 0.9; }

// Lets a pan start only when it could do something: scrub if the slider is enabled, change the
// volume if the volume button is. handlePanGesture then picks one of the two from the direction.
bool LVControlView::gestureRecognizerShouldBegin(lv::UIGestureRecognizer* recognizer) {
    if (recognizer != panProgress.get()) return false;
    return sliderProgress->isEnabled() || btnVolumeUp->isEnabled();
}

// ---- the ring ----

void LVControlView::createToggleButton(bool forBarButton) {
    double side = forBarButton ? kBarRingSide : kRingSide;
    double inset = forBarButton ? 1 : 2;
    // The old ring gives up its constraints and its superview first, because the members below are
    // about to point at new views and nothing here could reach it afterwards.
    clearRingConstraints();
    if (toggleButtonContainer && toggleButtonContainer->superview()) toggleButtonContainer->removeFromSuperview();

    toggleButton = lv::UIButton::buttonWithType(lv::UIButtonType::Custom);
    toggleButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The glyph takes 0.6 of the button's side: 24 pt on the floating ring, 13.2 pt in a bar.
    double glyphSide = forBarButton ? 22 : 40;
    toggleButton->setImage(Glyph("ios-play-circle", glyphSide * 0.6, lv::UIColor::whiteColor()));
    // A tap on the ring takes the same path as the hide button, so a delegate that handles the
    // toggle gets both.
    toggleButton->addTarget(
        this, [this](lv::UIControl*, lv::UIEvent*) { onBtnHide(toggleButton.get()); }, lv::UIControlEventTouchUpInside);

    toggleButtonImageView = std::make_shared<lv::UIImageView>();
    toggleButtonImageView->setTranslatesAutoresizingMaskIntoConstraints(false);
    toggleButtonImageView->setContentMode(lv::UIViewContentMode::ScaleAspectFill);
    toggleButtonImageView->setClipsToBounds(true);
    // Half the side left inside the inset makes the artwork a circle: (44 - 4) / 2 = 20 floating,
    // (24 - 2) / 2 = 11 in a bar.
    toggleButtonImageView->layer().cornerRadius = (side - 2 * inset) / 2;

    auto ring = std::make_shared<lv::RoundProgressView>();
    ring->setFrame({{0, 0}, {side, side}});
    ring->layer().cornerRadius = side / 2;
    ring->startAngle = kRingStartAngle;
    if (forBarButton) {
        ring->trackTintColor = MainAppLight();
        ring->progressTintColor = lv::UIColor::blackColor();
    } else {
        ring->layer().shadowOffset = {0, 0};
        ring->layer().shadowOpacity = 0.8;
        ring->layer().shadowRadius = 3;
        ring->layer().shadowColor = lv::UIColor::darkGrayColor();
        ring->trackTintColor = lv::UIColor::whiteColor();
        ring->progressTintColor = MainAppLight();
    }
    // The order matters: the button is added last, so it lies over the artwork and receives the
    // taps.
    ring->addSubview(toggleButtonImageView);
    ring->addSubview(toggleButton);
    // Both views are pinned to all four edges with the inset, which leaves a rim of 2 pt (1 pt in
    // a bar) where the progress shows.
    for (lv::UIView* v : {static_cast<lv::UIView*>(toggleButtonImageView.get()), static_cast<lv::UIView*>(toggleButton.get())})
        ring->addConstraints({v->leftAnchor().constraintEqualToAnchor(ring->leftAnchor(), inset),
                              v->topAnchor().constraintEqualToAnchor(ring->topAnchor(), inset),
                              v->rightAnchor().constraintEqualToAnchor(ring->rightAnchor(), -inset),
                              v->bottomAnchor().constraintEqualToAnchor(ring->bottomAnchor(), -inset)});
    // A rebuilt ring takes over the current setting, so changing the bar button does not reveal a
    // ring that the UI mode has turned off.
    ring->setHidden(!useToggleButton_);
    toggleButtonContainer = ring;

    panToggle = std::make_shared<lv::UIPanGestureRecognizer>();
    // Keeps touches flowing to the button below while the pan is recognized.
    panToggle->cancelsTouchesInView = false;
    panToggle->addTarget(this, [this](lv::UIGestureRecognizer& g) { toggleButtonGesture(g); });
    ring->addGestureRecognizer(panToggle);
}

// ringConstraints_ holds the one set that currently places or sizes the ring. Each new placement
// calls this first, since leftovers of an earlier one would conflict with it.
void LVControlView::clearRingConstraints() {
    if (!toggleButtonContainer) return;
    for (const auto& c : ringConstraints_) c->setActive(false);
    ringConstraints_.clear();
}

// Pins the ring by its top left corner, in the coordinates of the screen's view. This replaces the
// right and bottom pins from attaching, so from the first drag on the ring keeps its distance to
// the left and top edges. Does nothing without a screen.
void LVControlView::constrainRing(double left, double top) {
    lv::UIViewController* screen = viewController();
    if (!screen || !toggleButtonContainer) return;
    clearRingConstraints();
    lv::UIView& view = screen->view();
    lv::UIView& ring = *toggleButtonContainer;
    ring.setTranslatesAutoresizingMaskIntoConstraints(false);
    ringConstraints_ = {ring.leftAnchor().constraintEqualToAnchor(view.leftAnchor(), left),
                        ring.topAnchor().constraintEqualToAnchor(view.topAnchor(), top),
                        ring.widthAnchor().constraintEqualToConstant(kRingSide),
                        ring.heightAnchor().constraintEqualToConstant(kRingSide)};
    view.addConstraints(ringConstraints_);
}

// Changing the item rebuilds the ring in the matching style; null gives the floating style. The
// new ring is in no view yet: bindToButton puts it into the bar item, attachToViewController onto
// the screen. Passing the same item again changes nothing.
void LVControlView::setBindButton(const std::shared_ptr<lv::UIBarButtonItem>& item) {
    if (item == bindButton_) return;
    bindButton_ = item;
    createToggleButton(item != nullptr);
    toggleButtonContainer->setFrame({{0, 0}, {kBarRingSide, kBarRingSide}});
}

// Needs setBindButton to have run with an item, otherwise it returns at once. Only width and
// height are constrained, as the bar itself positions its custom view.
void LVControlView::bindToButton() {
    if (!bindButton_ || !toggleButtonContainer) return;
    clearRingConstraints();
    lv::UIView& ring = *toggleButtonContainer;
    if (ring.superview()) ring.removeFromSuperview();
    ring.setTranslatesAutoresizingMaskIntoConstraints(false);
    ringConstraints_ = {ring.widthAnchor().constraintEqualToConstant(kBarRingSide),
                        ring.heightAnchor().constraintEqualToConstant(kBarRingSide)};
    ring.addConstraints(ringConstraints_);
    bindButton_->customView = toggleButtonContainer;
}

// The hide button's glyph follows the setting: a cross when the ring remains to bring the panel
// back, a downward arrow when there is no ring.
void LVControlView::setUseToggleButton(bool use) {
    useToggleButton_ = use;
    btnHide->setImage(Glyph(use ? "ios-close" : "ios-arrow-down", 16, MainAppLight()));
    if (toggleButtonContainer) toggleButtonContainer->setHidden(!use);
}

void LVControlView::setUiMode(PanelUiMode mode) {
    uiMode_ = mode;
    // Starts from the defaults, ring on and hide button fully visible, so that nothing of an
    // earlier mode 2 (dimmed or hidden button) survives the switch.
    setUseToggleButton(true);
    btnHide->setAlpha(1);
    btnHide->setHidden(false);
    if (mode == 1 || mode == 2) setUseToggleButton(false);
    // In mode 2 the hide button shows the MP3 conversion setting instead: opaque when on, 0.3 when
    // off, and hidden without a renderer. The image has to be set after setUseToggleButton, which
    // puts its own glyph on the same button.
    if (mode == 2) {
        lv::LVMusicHelper& music = lv::LVMusicHelper::sharedInstance();
        music.setConvertMusicToMP3(lv::UserDefaults::standard().boolForKey(lv::SettingsKey::ConvertMusicToMP3));
        btnHide->setImage(lv::UIImage::imageNamed("mp3_icon"));
        btnHide->setAlpha(music.convertMusicToMP3() ? 1.0 : 0.3);
        if (!hasRenderer()) btnHide->setHidden(true);
    }
}

// ---- attaching ----

void LVControlView::placePanelContainer() {
    lv::UIViewController* screen = viewController();
    if (!screen) return;
    lv::UIView& view = screen->view();
    lv::UIWindow* key = lv::KeyWindow::GetKeyWindow();
    // Without a key window the inset counts as 0, so the panel is extended only if the view has no
    // inset either.
    double w = key ? key->safeAreaInsets().bottom : 0;
    double v = view.safeAreaInsets().bottom;
    // Equal insets mean that the view's safe area ends where the window's does, so the panel grows
    // to cover it: with 34 for both, h is 95 + 34 = 129. If the view's inset is larger, say 83
    // because of a bar, the panel stays 95 high and sits on top of that area.
    double h = w == v ? kPanelHeight + v : kPanelHeight;
    lv::CGRect bounds = view.bounds();
    // A frame is only meaningful under the identity transform, and a minimize or slide-in
    // animation may have left another one.
    setTransform(lv::CGAffineTransformIdentity);
    setFrame({{bounds.origin.x, bounds.size.height - kPanelHeight - v}, {bounds.size.width, h}});
    // The old set may tie the panel to an earlier screen or height, so it is switched off before
    // the new one is built.
    for (const auto& c : panelConstraints_) c->setActive(false);
    setTranslatesAutoresizingMaskIntoConstraints(false);
    panelConstraints_ = {
        leadingAnchor().constraintEqualToAnchor(view.leadingAnchor()),
        trailingAnchor().constraintEqualToAnchor(view.trailingAnchor()),
        heightAnchor().constraintEqualToConstant(h),
        // A panel that covers the home-indicator area reaches 10 pt past the
        // bottom edge.
        bottomAnchor().constraintEqualToAnchor(view.safeAreaLayoutGuide().bottomAnchor(),
                                               h != kPanelHeight ? v + 10 : 0)};
    view.addConstraints(panelConstraints_);
}

void LVControlView::attachToViewController(lv::UIViewController* screen) {
    if (!screen) return;
    lv::Log::info(kPanelTag, "[controlPanel] attachToViewController");
    // Set before anything else is placed, since placePanelContainer and minimize look the screen
    // up through viewController().
    viewController_ = screen->weak_from_this();
    setTag(PanelAutoHiddenTag);

    // Holds the panel while it is out of any view; the old superview could have been its last
    // owner.
    auto self = shared_from_this();
    if (superview()) removeFromSuperview();
    if (toggleButtonContainer && toggleButtonContainer->superview()) toggleButtonContainer->removeFromSuperview();
    lv::UIView& view = screen->view();
    view.addSubview(self);
    view.bringSubviewToFront(this);
    placePanelContainer();

    // The ring starts in the bottom right corner, and the panel is hidden behind it until someone
    // maximizes it.
    if (useToggleButton_) {
        lv::UIView& ring = *toggleButtonContainer;
        view.addSubview(toggleButtonContainer);
        view.bringSubviewToFront(&ring);
        clearRingConstraints();
        ring.setTranslatesAutoresizingMaskIntoConstraints(false);
        ringConstraints_ = {
            ring.rightAnchor().constraintEqualToAnchor(view.rightAnchor(), -20),
            ring.bottomAnchor().constraintEqualToAnchor(view.safeAreaLayoutGuide().bottomAnchor(), -15),
            ring.widthAnchor().constraintEqualToConstant(kRingSide),
            ring.heightAnchor().constraintEqualToConstant(kRingSide)};
        view.addConstraints(ringConstraints_);
        // Also copies the artwork from the play button to the ring, so the ring shows the current
        // item from the start.
        minimize(false);
        ring.setAlpha(0);
        double target = playerState_ == Stopped ? 0.4 : 0.9;
        // The animation captures the ring weakly, because setBindButton may replace it before the
        // block runs.
        std::weak_ptr<lv::UIView> weakRing = toggleButtonContainer;
        lv::UIView::animateWithDuration(0.3, [weakRing, target] {
            if (auto r = weakRing.lock()) r->setAlpha(target);
        });
    } else if (uiMode_ == 2) {
        // Slides up from below the screen's view into its place.
        setHidden(false);
        // Shifts the panel down by the distance from its top to the bottom of the view. With a
        // view 800 high and the panel at 671 that is 129, so it begins just out of sight;
        // animating back to identity brings it to its laid-out place.
        setTransform(lv::CGAffineTransformTranslate(lv::CGAffineTransformIdentity, 0,
                                                    view.bounds().size.height - frame().origin.y));
        std::weak_ptr<lv::UIView> weak = self;
        lv::UIView::animateWithDuration(0.5, 0, 1.0, 1.0, lv::UIViewAnimationOptionNone, [weak] {
            if (auto s = weak.lock()) s->setTransform(lv::CGAffineTransformIdentity);
        });
    } else {
        // Without a ring and outside mode 2 the panel is attached but stays invisible until
        // maximize() shows it.
        setHidden(true);
    }

    updateControls();
    // The state itself has not changed; it is handled again because the panel now stands on a
    // different screen.
    onPlayerStateChanged(playerState_);
    activate();
}

// Makes this panel the receiver of the control point's reports and starts listening to remote
// commands. The silent player is prepared only when a renderer is selected. deactivate() ends the
// silent sound and the remote commands again.
void LVControlView::activate() {
    Manager().setCtrlPointDelegate(std::static_pointer_cast<LVControlView>(shared_from_this()));
    if (hasRenderer()) prepareSilentPlayer();
    beginReceivingRemoteCommands();
}

// Returns the panel to its unattached defaults so that another screen can take it. The order
// counts: whatever needs the window or the old delegate comes before the panel leaves the view and
// the delegate is cleared.
void LVControlView::detach() {
    setBindButton(nullptr);
    if (playedSuccessfully_) {
        lv::LVProductManager& product = lv::LVProductManager::sharedInstance();
        product.onSuccessedPlayOnce();
        // Asks for a review whenever the count of successful plays is a multiple of 5, such as 5
        // or 10. The window is read here because a view taken out of its hierarchy no longer has
        // one.
        if (product.successedPlayTimes() % 5 == 0) {
            lv::UIWindow* w = window();
            lv::SKStoreReviewController::requestReviewInScene(w ? w->windowScene() : nullptr);
        }
    }
    // Cleared so that a second detach without another successful play does not count again.
    playedSuccessfully_ = false;
    panelMaximized_ = false;
    // Removing the panel from its superview may drop the last other reference, and the rest of
    // this method still uses the members.
    auto keep = shared_from_this();
    setHidden(true);
    if (superview()) removeFromSuperview();
    if (toggleButtonContainer) {
        toggleButtonContainer->setHidden(true);
        if (toggleButtonContainer->superview()) toggleButtonContainer->removeFromSuperview();
    }
    for (const auto& c : panelConstraints_) c->setActive(false);
    panelConstraints_.clear();
    clearRingConstraints();
    setUiMode(0);
    // From here on the old screen hears nothing more, including the onBtnStop that deactivate()
    // may run for local playback.
    setDelegate(nullptr);
    viewController_.reset();
    setBindButton(nullptr);
    setUseToggleButton(true);
    setHasPrevPlayItem(false);
    setHasNextPlayItem(false);
    setMediaTypeIcon(std::nullopt);
    deactivate();
}

// Only playback on this device is stopped. With a renderer neither player exists, so no stop is
// issued from here and the renderer can go on playing after the screen closes.
void LVControlView::deactivate() {
    saveMediaInfo();
    stopSilenceSound();
    endReceivingRemoteCommands();
    // Local playback ends with the screen.
    if (avPlayer || musicPlayer) onBtnStop(nullptr);
}

// ---- minimize and maximize ----

bool LVControlView::minimized() const { return isHidden() || !panelMaximized_; }

// Handles the current state again and hands the artwork over to the side about to be seen: from
// the play button's background to the ring when minimizing, back again when maximizing. If the
// source has no image, the target keeps the one it has.
void LVControlView::onToggledUI(bool minimizing) {
    onPlayerStateChanged(playerState_);
    if (!toggleButtonImageView) return;
    if (minimizing) {
        lv::UIImage art = btnPlay->backgroundImageForState(lv::UIControlStateNormal);
        if (art) toggleButtonImageView->setImage(art);
    } else {
        lv::UIImage art = toggleButtonImageView->image();
        if (art) btnPlay->setBackgroundImage(art);
    }
}

void LVControlView::minimize(bool animated) {
    // In mode 2 there is no ring to come back from, so the panel stays open.
    if (uiMode_ == 2) return;
    panelMaximized_ = false;
    onToggledUI(true);
    lv::UIViewController* screen = viewController();
    // With nothing visible to animate, or no screen to measure against, hiding is enough.
    if (!animated || isHidden() || !screen) {
        setHidden(true);
        return;
    }
    // The blocks below run after this method has returned, so each one locks the panel again and
    // gives up if it is gone.
    std::weak_ptr<lv::UIView> weak = shared_from_this();
    auto panel = [weak] { return std::static_pointer_cast<LVControlView>(weak.lock()); };
    if (bindButton_ && bindButton_->customView) {
        lv::UIView& button = *bindButton_->customView;
        // The bar item lies outside the panel's superview, so its bounds are converted into the
        // screen's view, the space the panel is placed in.
        lv::CGRect rect = button.convertRectToView(button.bounds(), &screen->view());
        lv::SqueezeTransition::squeezeInto(*this, rect, lv::SqueezeTransition::Edge::Top, 0.3, [panel] {
            if (auto p = panel()) p->setHidden(true);
        });
        return;
    }
    // The panel swells to 1.2 for 0.1 s, then shrinks almost to nothing within 0.2 s. The ring
    // appears only when both steps are done.
    lv::UIView::animateWithDuration(
        0.1, [panel] { if (auto p = panel()) p->setTransform(Scale(1.2)); },
        [panel](bool) {
            auto p = panel();
            if (!p) return;
            if (p->toggleButtonContainer) {
                // Unhidden but still transparent: the ring is in place during the shrinking and
                // needs only its alpha at the end.
                p->toggleButtonContainer->setHidden(false);
                p->toggleButtonContainer->setAlpha(0);
            }
            lv::UIView::animateWithDuration(
                0.2, [panel] { if (auto q = panel()) q->setTransform(Scale(0.001)); },
                [panel](bool) {
                    auto q = panel();
                    if (!q) return;
                    q->setHidden(true);
                    // Reset once hidden, so that the next showing does not start from a panel at a
                    // thousandth of its size.
                    q->setTransform(lv::CGAffineTransformIdentity);
                    if (!q->toggleButtonContainer) return;
                    // With no renderer and nothing playing there is nothing to control, so the
                    // ring goes away as well, and the tag records that the panel was hidden this
                    // way.
                    if (!q->hasRenderer() && q->playerState_ == Stopped) {
                        q->toggleButtonContainer->setAlpha(0);
                        q->toggleButtonContainer->setHidden(true);
                        q->setTag(PanelAutoHiddenTag);
                    } else {
                        q->toggleButtonContainer->setAlpha(q->ringAlpha());
                    }
                });
        });
}

// Counterpart of minimize. The flag and the visibility are set even without a screen; artwork,
// placement and animation need one.
void LVControlView::maximize(bool animated) {
    setHidden(false);
    panelMaximized_ = true;
    lv::UIViewController* screen = viewController();
    if (!screen) return;
    onToggledUI(false);
    if (!animated) {
        // The direct path lays the panel out afresh, which also clears any transform left on it.
        placePanelContainer();
        setAlpha(1);
        if (toggleButtonContainer) toggleButtonContainer->setHidden(true);
        return;
    }
    if (bindButton_ && bindButton_->customView) {
        lv::UIView& button = *bindButton_->customView;
        lv::CGRect rect = button.convertRectToView(button.bounds(), &screen->view());
        lv::SqueezeTransition::squeezeOutOf(*this, rect, lv::SqueezeTransition::Edge::Top, 0.3, {});
        return;
    }
    // Ring and panel are not shown together; an animated minimize brings the ring back.
    if (toggleButtonContainer) toggleButtonContainer->setHidden(true);
    // The smallest normal double: a zero scale cannot be inverted.
    setTransform(Scale(2.2250738585072014e-308));
    std::weak_ptr<lv::UIView> weak = shared_from_this();
    // Mirrors minimize: up to 1.2 in 0.2 s, then back to normal size in 0.1 s.
    lv::UIView::animateWithDuration(
        0.2, [weak] { if (auto p = weak.lock()) p->setTransform(Scale(1.2)); },
        [weak](bool) {
            lv::UIView::animateWithDuration(0.1, [weak] {
                if (auto p = weak.lock()) p->setTransform(lv::CGAffineTransformIdentity);
            });
        });
}

void LVControlView::onBtnHide(lv::UIView*) {
    // A delegate that implements the toggle takes it over completely, and the panel neither opens
    // nor closes by itself. The sender passed on is the hide button even when the ring was tapped.
    if (auto* d = delegate_.get(); d && d->respondsToSelector(LVControlViewDelegate::kOnBtnToggle)) {
        d->onBtnToggle(btnHide.get());
        return;
    }
    if (minimized())
        maximize(true);
    else
        minimize(true);
}

// ---- dragging the ring ----

void LVControlView::toggleButtonGesture(lv::UIGestureRecognizer& recognizer) {
    // A ring inside a bar item is placed by the bar and cannot be dragged.
    if (bindButton_) return;
    lv::UIViewController* screen = viewController();
    if (!screen || !toggleButtonContainer) return;
    switch (recognizer.state()) {
    case lv::UIGestureRecognizerState::Began:
        // A new drag cancels the snap still waiting from the last one, which would otherwise move
        // the ring under the finger. The address of pendingSnap_ serves as the key for finding it.
        lv::RunLoop::main().cancelTarget(&pendingSnap_);
        toggleButtonContainer->setAlpha(ringAlpha());
        break;
    case lv::UIGestureRecognizerState::Changed: {
        lv::CGPoint at = recognizer.locationInView(&screen->view());
        // Half a side is subtracted to centre the ring under the finger: a touch at (100, 300)
        // puts its corner at (78, 278).
        constrainRing(at.x - kRingSide / 2, at.y - kRingSide / 2);
        break;
    }
    case lv::UIGestureRecognizerState::Ended: {
        std::weak_ptr<lv::UIView> weak = shared_from_this();
        // The ring rests for 2 s after release before it may snap to an edge.
        lv::RunLoop::main().schedule(lv::seconds(2), [weak] {
            if (auto p = std::static_pointer_cast<LVControlView>(weak.lock())) p->changeToggleButtonPosition();
        }, &pendingSnap_);
        break;
    }
    default:
        break;
    }
}

// Runs 2 s after a drag has ended and docks the ring if it was dropped near the left or right
// edge. Anywhere else it keeps its position and alpha.
void LVControlView::changeToggleButtonPosition() {
    lv::UIViewController* screen = viewController();
    if (!screen || !toggleButtonContainer) return;
    lv::UIView& view = screen->view();
    double W = std::trunc(view.bounds().size.width), H = std::trunc(view.bounds().size.height);
    lv::CGRect f = toggleButtonContainer->frame();
    double cx = f.origin.x + f.size.width / 2, cy = f.origin.y + f.size.height / 2;
    // Works on the ring's centre. In a view 390 wide, a centre at 20 becomes 0, one at 370 becomes
    // 390, and one at 200 stays, which ends the method below. The height is kept as dropped.
    double x = cx < 32 ? 0 : cx > W - 32 ? W : cx;
    double y = cy;
    if (!(x == 0 || x == W || y == 0 || y == H)) return;
    std::weak_ptr<lv::UIView> ring = toggleButtonContainer;
    lv::UIView::animateWithDuration(1, [ring] { if (auto r = ring.lock()) r->setAlpha(0.3); });
    // The centre now lies on the edge, so half of the ring is outside the view: docked left, its
    // left offset is -22.
    constrainRing(x - kRingSide / 2, y - kRingSide / 2);
    std::weak_ptr<lv::UIView> weakView = view.shared_from_this();
    // New constraints take effect at the next layout; forcing that layout inside the animation
    // makes the ring glide instead of jump.
    lv::UIView::animateWithDuration(0.5, [weakView] { if (auto v = weakView.lock()) v->layoutIfNeeded(); });
}

// ---- scrubbing and volume on the panel ----

void LVControlView::handlePanGesture(lv::UIGestureRecognizer& recognizer) {
    // One pan either scrubs or changes the volume, and the choice lives in the views: a selected
    // slider means scrubbing, tag 1 on lblInfo means volume. The later states read these marks
    // instead of looking at the direction again.
    auto& pan = static_cast<lv::UIPanGestureRecognizer&>(recognizer);
    switch (pan.state()) {
    case lv::UIGestureRecognizerState::Began: {
        lv::CGPoint v = pan.velocityInView(this);
        // The faster axis at the start decides for the whole pan. Equal speeds, or a disabled
        // control on the chosen axis, start neither.
        if (std::fabs(v.x) > std::fabs(v.y) && sliderProgress->isEnabled()) {
            sliderProgress->setSelected(true);
            sliderProgress->setHighlighted(true);
            panStartProgress_ = sliderProgress->value();
        } else if (std::fabs(v.x) < std::fabs(v.y) && btnVolumeUp->isEnabled()) {
            lblInfo->setTag(1);
            // The local player's volume runs from 0 to 1 and is turned into percent first, 0.35
            // into 35, so that the steps below work alike for both kinds of playback.
            if (avPlayer) volume_ = static_cast<std::int64_t>(std::lround(avPlayer->volume() * 100));
        }
        break;
    }
    case lv::UIGestureRecognizerState::Changed: {
        lv::CGPoint t = pan.translationInView(this);
        if (sliderProgress->isSelected()) {
            double width = sliderProgress->bounds().size.width;
            // A drag across the full slider width covers the whole item. From 60 s in a 200 s
            // item, 75 pt on a slider 300 wide adds 50 and gives 110. Before layout the width can
            // be 0, and the value is then left alone.
            if (width > 0)
                sliderProgress->setValue(
                    static_cast<float>(panStartProgress_ + sliderProgress->maximumValue * (t.x / width)));
            refreshProgressText();
        } else if (lblInfo->tag() == 1) {
            // One point is one percent. Upward movement is negative in y, so it is subtracted:
            // from 40, dragging up by 25 gives 65. The new volume is only displayed here and
            // applied when the pan ends.
            panVolume_ = std::clamp<std::int64_t>(volume_ - static_cast<std::int64_t>(std::lround(t.y)), 0, 100);
            lblInfo->setText(std::to_string(panVolume_) + "%");
        }
        break;
    }
    case lv::UIGestureRecognizerState::Ended:
    // A cancelled pan is treated like a finished one: the value reached so far is applied.
    case lv::UIGestureRecognizerState::Cancelled:
        if (sliderProgress->isSelected()) {
            sliderProgress->setSelected(false);
            sliderProgress->setHighlighted(false);
            // A pan that comes back to its starting value causes no seek.
            if (sliderProgress->value() != panStartProgress_) {
                // Passing the slider as sender matters, as onSliderValueChanged seeks only for
                // that sender and only when the slider is not being tracked.
                onSliderValueChanged(sliderProgress.get());
                panStartProgress_ = 0;
            }
        } else if (lblInfo->tag() == 1) {
            lblInfo->setTag(0);
            lblInfo->setText("");
            if (avPlayer) {
                avPlayer->setVolume(static_cast<float>(panVolume_) / 100.0f);
            } else {
                Manager().setVolume(panVolume_);
                // Remembered so that the next drag or button step continues from here.
                volume_ = panVolume_;
                showVolume(panVolume_);
            }
        }
        break;
    default:
        break;
    }
}

// ---- status icon and rotation ----

namespace {

// One key for both the 3 s and the 10 s turn, so removing it stops either.
constexpr const char* kRotateKey = "animateRotate";

void Turn(lv::UIView& view, double secondsPerTurn) {
    // A layer that is already animated is left alone, so repeated calls do not make the picture
    // jump back to the start of its turn. It also means that a running turn keeps its speed until
    // it is removed.
    if (!view.layer().animationKeys().empty()) return;
    auto turn = lv::CAKeyframeAnimation::animationWithKeyPath("transform.rotation.z");
    turn->values = {{0.0}, {2 * M_PI}};
    turn->cumulative = true;
    turn->repeatCount = std::numeric_limits<float>::infinity();
    turn->duration = secondsPerTurn;
    view.layer().addAnimation(turn, kRotateKey);
}

} // namespace

// The work is queued on the main thread, so visibility, sizes and artwork are read when the block
// runs, not when the method is called.
void LVControlView::updateStatusButtonIconByState(std::int64_t icon) {
    std::weak_ptr<lv::UIView> weak = shared_from_this();
    lv::dispatchMainAsync([weak, icon] {
        auto self = std::static_pointer_cast<LVControlView>(weak.lock());
        // Skipped only when the panel is hidden and not maximized; this covers the ring's icon as
        // well.
        if (!self || !(!self->isHidden() || self->panelMaximized_)) return;
        double s = std::min(self->imgStatus->bounds().size.width, 24.0);
        // Before layout the icon has no width and nothing can be drawn; the stored icon state then
        // stays as it was.
        if (s <= 0) return;
        self->statusIconState_ = icon;
        lv::UIColor color = self->btnPlay->isEnabled() ? lv::UIColor::whiteColor() : lv::UIColor::lightGrayColor();
        const char* name = icon == 1   ? "ios-sync"
                           : icon == 3 ? "ios-play"
                           : icon == 4 ? "ios-pause"
                           : icon == 5 ? "ios-alert"
                                       : "ios-radio-button-off";
        lv::FAKIcon glyph = lv::FAKIconFont::iconWithIdentifier(name, 0.7 * s);
        glyph.foregroundColor = color;
        if (icon == 3) glyph.drawingPositionAdjustment = {1, 0};
        self->imgStatus->setImage(glyph.imageWithSize({s, s}));
        // Icon 1 is the only one that turns; the others end a turn left over from it.
        if (icon == 1)
            Turn(*self->imgStatus, 3);
        else
            self->imgStatus->layer().removeAnimationForKey(kRotateKey);

        auto& ring = self->toggleButtonContainer;
        auto& button = self->toggleButton;
        if (!ring || ring->isHidden() || !button) return;
        double w = button->bounds().size.width;
        if (w <= 0) return;
        // Artwork decides the ring's colours: white glyphs over a picture, darker or themed ones
        // on the plain ring.
        bool art = static_cast<bool>(self->thumbnail_);
        if (icon == 1) {
            lv::FAKIcon spin = lv::FAKIconFont::iconWithIdentifier("ios-sync", 0.6 * w);
            spin.foregroundColor = art ? lv::UIColor::whiteColor() : lv::LVUIStyle::color("Color.MainApp");
            button->setImage(spin.imageWithSize({0.6 * w, 0.6 * w}));
            if (self->toggleButtonImageView) Turn(*self->toggleButtonImageView, 3);
        } else {
            bool bar = self->bindButton_ != nullptr;
            // The share depends on where the ring lives: a 22 pt button in a bar gives 8.8, the
            // floating 40 pt one gives 24.
            double side = (bar ? 0.4 : 0.6) * w;
            lv::FAKIcon play = lv::FAKIconFont::iconWithIdentifier(bar ? "ios-play" : "ios-play-circle", side);
            play.foregroundColor = art ? lv::UIColor::whiteColor() : lv::UIColor::blackColor().colorWithAlphaComponent(0.6);
            if (bar) play.drawingPositionAdjustment = {1, 0};
            button->setImage(play.imageWithSize({side, side}));
            // The key is shared with startRotate, so this also ends a 10 s turn of the artwork.
            if (self->toggleButtonImageView) self->toggleButtonImageView->layer().removeAnimationForKey(kRotateKey);
        }
    });
}

// Turns only what is visible at this moment. A view shown later needs another call to start
// turning.
void LVControlView::startRotate() {
    if (!isHidden()) Turn(*btnPlay, 10);
    if (toggleButtonContainer && !toggleButtonContainer->isHidden() && toggleButtonImageView)
        Turn(*toggleButtonImageView, 10);
}

// Unlike startRotate this ignores visibility, so a view hidden in the meantime is stopped too.
void LVControlView::stopRotate() {
    btnPlay->layer().removeAnimationForKey(kRotateKey);
    if (toggleButtonImageView) toggleButtonImageView->layer().removeAnimationForKey(kRotateKey);
}
