/*
 * Builds and drives one shared playback panel that controls a local player, the system music
 * player or a remote renderer. A nib factory creates the controls and hands them to the panel, and
 * awakeFromNib() then styles and wires them. The play and stop handlers act on the first player
 * present, in that order, and set the state through setPlayerState(), which queues
 * onPlayerStateChanged() to refresh icon, timer and controls and to tell the delegate. For a new
 * item, willSetMediaItem() has to run before the setters for title, author, length and picture,
 * because it wipes them.
 */
#include "cast/screens/LVControlView.h"
#include "cast/screens/LVControlViewSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cast/LVMediaManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AVAudioPlayer.h"
#include "platform/media/AVPlayer.h"
#include "platform/media/MPMusicPlayerController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/ImageViewLoader.h"
#include "platform/ui/UINib.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIToolbar.h"
#include "shell/FAKIconFont.h"
#include "shell/ImageEffects.h"
#include "shell/LVUIStyle.h"
#include "platform/ui/NSAttributedString.h"
#include "shell/LVHelper.h"
#include "shell/NSStringTamo.h"
#include "shell/SettingsKeys.h"
#include "shell/UIViewControllerLV.h"

namespace {

using namespace lv::TransportState;
using lv::panel::Format;
using lv::panel::kPanelTag;
using lv::panel::Manager;

// Returned by reference because sharedInstance(), awakeFromNib() and resetSharedInstance() all
// read or replace this one pointer. It is created empty on first use.
std::shared_ptr<LVControlView>& sharedPanel() {
    static std::shared_ptr<LVControlView> panel;
    return panel;
}


template <class T>
std::shared_ptr<T> Make() {
    // Translation of the autoresizing mask is switched off because the fixed constraints it
    // generates would conflict with the ones the layout below adds.
    auto v = std::make_shared<T>();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    return v;
}

// The panel's own layout: a title row, the info line, the slider with the
// progress text, and the transport row around the round play button.
void RegisterNib() {
    // The static's initialiser runs once, so further calls of RegisterNib() do not register the
    // factory again.
    static bool registered = [] {
        // The owner arrives as an untyped pointer and the cast is unchecked, so this nib may be
        // instantiated only with an LVControlView. The name has to match the one awakeFromNib()
        // asks for.
        lv::UINib::registerNib("LVControlView", [](void* owner) -> std::vector<std::shared_ptr<lv::UIView>> {
            auto* panel = static_cast<LVControlView*>(owner);
            auto content = std::make_shared<lv::UIView>(lv::CGRect{{0, 0}, {375, 120}});
            auto slider = Make<LVBufferSlider>();
            auto status = Make<lv::UIImageView>();
            auto title = Make<lv::UILabel>();
            auto info = Make<lv::UILabel>();
            auto progress = Make<lv::UILabel>();
            auto badge = Make<lv::UILabel>();
            auto button = [] {
                auto b = lv::UIButton::buttonWithType(lv::UIButtonType::System);
                b->setTranslatesAutoresizingMaskIntoConstraints(false);
                return b;
            };
            auto play = lv::UIButton::buttonWithType(lv::UIButtonType::Custom);
            play->setTranslatesAutoresizingMaskIntoConstraints(false);
            auto stop = button(), backward = button(), forward = button(), down = button(), up = button();
            auto mode = button(), hide = button();
            // All views join the tree before any constraint is added, since a constraint needs a
            // common ancestor for both of its views.
            for (const auto& v : std::vector<std::shared_ptr<lv::UIView>>{
                     title, badge, info, slider, progress, play, stop, backward, forward, down, up, mode, hide})
                content->addSubview(v);
            play->addSubview(status);
            // Round play button on the left, 55 pt.
            content->addConstraints({
                play->leftAnchor().constraintEqualToAnchor(content->leftAnchor(), 10),
                play->topAnchor().constraintEqualToAnchor(content->topAnchor(), 10),
                play->widthAnchor().constraintEqualToConstant(55),
                play->heightAnchor().constraintEqualToConstant(55),
                status->centerXAnchor().constraintEqualToAnchor(play->centerXAnchor()),
                status->centerYAnchor().constraintEqualToAnchor(play->centerYAnchor()),
                status->widthAnchor().constraintEqualToConstant(24),
                status->heightAnchor().constraintEqualToConstant(24),
                badge->leftAnchor().constraintEqualToAnchor(play->rightAnchor(), 8),
                badge->topAnchor().constraintEqualToAnchor(content->topAnchor(), 10),
                title->leftAnchor().constraintEqualToAnchor(badge->rightAnchor(), 4),
                title->topAnchor().constraintEqualToAnchor(content->topAnchor(), 10),
                title->rightAnchor().constraintEqualToAnchor(hide->leftAnchor(), -4),
                hide->rightAnchor().constraintEqualToAnchor(content->rightAnchor(), -8),
                hide->topAnchor().constraintEqualToAnchor(content->topAnchor(), 6),
                hide->widthAnchor().constraintEqualToConstant(28),
                hide->heightAnchor().constraintEqualToConstant(28),
                info->leftAnchor().constraintEqualToAnchor(play->rightAnchor(), 8),
                info->topAnchor().constraintEqualToAnchor(title->bottomAnchor(), 2),
                info->rightAnchor().constraintEqualToAnchor(content->rightAnchor(), -8),
                slider->leftAnchor().constraintEqualToAnchor(play->rightAnchor(), 8),
                slider->topAnchor().constraintEqualToAnchor(info->bottomAnchor(), 0),
                slider->rightAnchor().constraintEqualToAnchor(progress->leftAnchor(), -6),
                progress->rightAnchor().constraintEqualToAnchor(content->rightAnchor(), -8),
                progress->centerYAnchor().constraintEqualToAnchor(slider->centerYAnchor()),
            });
            // The badge and the progress text keep their text's width; the
            // title and the slider take the rest of their rows.
            badge->setContentHuggingPriority(lv::UILayoutPriority::DefaultLow + 1, 0);
            progress->setContentHuggingPriority(lv::UILayoutPriority::DefaultLow + 1, 0);
            // Digits of equal width keep the text from changing width with each second. The slider
            // ends at this label's left edge and would otherwise twitch along with it.
            progress->setFont(lv::UIFont::monospacedDigitSystemFontOfSize(13));
            // The transport row below.
            std::vector<std::shared_ptr<lv::UIButton>> row = {mode, backward, stop, forward, down, up};
            // Each button hangs on its left neighbour, so the order of the list is the order on
            // screen. The first starts at 10 + 55 + 8 = 73, and each next one 36 + 14 = 50
            // further, so the sixth spans 323 to 359 of the 375 pt wide content.
            for (std::size_t i = 0; i < row.size(); ++i) {
                content->addConstraints({
                    row[i]->topAnchor().constraintEqualToAnchor(slider->bottomAnchor(), 4),
                    row[i]->widthAnchor().constraintEqualToConstant(36),
                    row[i]->heightAnchor().constraintEqualToConstant(32),
                    i == 0 ? row[i]->leftAnchor().constraintEqualToAnchor(play->rightAnchor(), 8)
                           : row[i]->leftAnchor().constraintEqualToAnchor(row[i - 1]->rightAnchor(), 14),
                });
            }
            // Without an owner the views are still built and returned, but no panel gets pointers
            // to them.
            if (panel) {
                panel->view = content;
                panel->sliderProgress = slider;
                panel->imgStatus = status;
                panel->lblTitle = title;
                panel->lblInfo = info;
                panel->lblProgress = progress;
                panel->lblMediaType = badge;
                panel->btnPlay = play;
                panel->btnStop = stop;
                panel->btnBackward = backward;
                panel->btnForward = forward;
                panel->btnVolumeDown = down;
                panel->btnVolumeUp = up;
                panel->btnPlayMode = mode;
                panel->btnHide = hide;
            }
            return {content};
        });
        return true;
    }();
    (void)registered;
}


} // namespace

// Drops only the shared reference: the panel is destroyed once nobody else holds it, and the next
// sharedInstance() builds a new one.
void LVControlView::resetSharedInstance() { sharedPanel().reset(); }

// The new panel is stored before awakeFromNib() runs, so a nested call during the setup gets this
// same panel instead of starting a second one. It has to be owned by a shared_ptr by then, because
// the setup takes shared and weak pointers to itself.
std::shared_ptr<LVControlView> LVControlView::sharedInstance() {
    auto& panel = sharedPanel();
    if (!panel) {
        auto made = std::make_shared<LVControlView>();
        panel = made;
        made->awakeFromNib();
    }
    return panel;
}

// Touches no controls, as they exist only after awakeFromNib(). A saved value that is missing or
// not a dictionary leaves lastPlayedMedia_ as it is.
LVControlView::LVControlView() {
    volume_ = Manager().currentVolume();
    lv::Value saved = lv::UserDefaults::standard().objectForKey(lv::SettingsKey::lastPlayedMedia);
    if (saved.isDictionary()) lastPlayedMedia_ = saved.asDictionary();
}

// Detaches the panel from callers that would outlive it: remote commands, notifications, the timer
// and the run loop call keyed by the address of pendingSeek_. Blocks queued by after() and
// setPlayerState() need no cancelling, because they hold the panel weakly.
LVControlView::~LVControlView() {
    endReceivingRemoteCommands();
    lv::NotificationCenter::defaultCenter().removeObserver(this);
    stopUpdateTimer();
    lv::RunLoop::main().cancelTarget(&pendingSeek_);
}

void LVControlView::awakeFromNib() {
    auto& panel = sharedPanel();
    // A panel that was not made by sharedInstance() becomes the shared one here, unless there
    // already is one.
    if (!panel) panel = std::static_pointer_cast<LVControlView>(sharedFromThis());
    RegisterNib();
    lv::UINib::nibWithNibName("LVControlView").instantiateWithOwner(this);
    // The nib factory sets the view together with the controls, so without a view the control
    // pointers used below are not set either.
    if (!view) return;
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(view);
    addConstraints({view->topAnchor().constraintEqualToAnchor(topAnchor()),
                    view->leftAnchor().constraintEqualToAnchor(leftAnchor()),
                    view->widthAnchor().constraintEqualToAnchor(widthAnchor(), 1, 0),
                    view->heightAnchor().constraintEqualToAnchor(heightAnchor(), 1, 0)});

    // The look of the controls.
    lv::UIColor light = lv::LVUIStyle::color("Color.MainAppLight");
    imgStatus->layer().cornerRadius = std::min(imgStatus->bounds().size.width / 2, 12.0);
    imgStatus->setClipsToBounds(true);
    imgStatus->setBackgroundColor(lv::UIColor::blackColor().colorWithAlphaComponent(0.6));
    // Half of the button's 55 pt side, which makes it a circle.
    btnPlay->layer().cornerRadius = 27.5;
    btnPlay->layer().borderWidth = 2;
    btnPlay->layer().borderColor = lv::UIColor::blackColor().colorWithAlphaComponent(0.3);
    btnPlay->setClipsToBounds(true);
    for (const auto& b : {btnPlayMode, btnStop, btnBackward, btnForward, btnVolumeDown, btnVolumeUp, btnHide})
        b->setTintColor(light);
    const std::pair<std::shared_ptr<lv::UIButton>, const char*> symbols[] = {
        {btnStop, "stop.fill"}, {btnBackward, "backward.fill"}, {btnForward, "forward.fill"},
        {btnVolumeDown, "speaker.wave.1.fill"}, {btnVolumeUp, "speaker.wave.3.fill"}};
    for (const auto& [button, name] : symbols)
        button->setImage(lv::UIImage::systemImageNamed(
            name, lv::UIImageSymbolConfiguration::configurationWithPointSize(lv::UIFont::smallSystemFontSize())));
    // Font size and image side are the same number, so each glyph comes out as a square image.
    auto glyph = [](const char* name, double size, lv::UIColor color) {
        lv::FAKIcon icon = lv::FAKIconFont::iconWithIdentifier(name, size);
        icon.foregroundColor = color;
        return icon.imageWithSize({size, size});
    };
    btnHide->setImage(glyph("ios-close", 16, light));
    sliderProgress->setThumbImage(glyph("ios-radio-button-on", 16, light), lv::UIControlStateNormal);
    // The thumb grows from 16 to 36 pt while it is held.
    sliderProgress->setThumbImage(glyph("ios-radio-button-on", 36, light), lv::UIControlStateHighlighted);
    sliderProgress->minimumTrackTintColor = light;
    sliderProgress->maximumTrackTintColor = lv::UIColor::clearColor();
    // Replaces the colours that LVBufferSlider::setup() gave the bar.
    sliderProgress->bufferProgress->progressTintColor = lv::UIColor::darkGrayColor().colorWithAlphaComponent(0.6);
    sliderProgress->bufferProgress->trackTintColor = lv::UIColor::colorWithWhite(0.6, 0.6);
    sliderProgress->minimumValue = 0;
    // A provisional range; setMediaDuration() replaces the maximum with the item's length in
    // seconds.
    sliderProgress->maximumValue = 100;
    // Value changes are reported during the drag and not just when the thumb is released.
    sliderProgress->continuous = true;
    sliderProgress->setValue(0);
    lblTitle->setFont(lv::LVUIStyle::boldFontOfSize(lblTitle->font().pointSize()));
    lblTitle->setText(lv::NSLocalizedString("MSG_NO_RENDERER"));
    lblInfo->setText("");
    lblProgress->setText("");

    // The handler passes the tapped control on as the sender. The actions rely on this: a null
    // sender means that code called them, as play(), pause() and stop() do.
    auto wire = [this](const std::shared_ptr<lv::UIButton>& button, void (LVControlView::*action)(lv::UIView*)) {
        button->addTarget(this, [this, action](lv::UIControl* sender, lv::UIEvent*) { (this->*action)(sender); },
                          lv::UIControlEventTouchUpInside);
    };
    wire(btnPlay, &LVControlView::onBtnPlay);
    wire(btnStop, &LVControlView::onBtnStop);
    wire(btnBackward, &LVControlView::onBtnBackward);
    wire(btnForward, &LVControlView::onBtnForward);
    wire(btnVolumeDown, &LVControlView::onBtnVolumeDown);
    wire(btnVolumeUp, &LVControlView::onBtnVolumeUp);
    wire(btnPlayMode, &LVControlView::onBtnPlayMode);
    wire(btnHide, &LVControlView::onBtnHide);
    sliderProgress->addTarget(
        this, [this](lv::UIControl* sender, lv::UIEvent*) { onSliderValueChanged(sender); },
        lv::UIControlEventValueChanged);

    // The panel container: the panel with a plain toolbar as background.
    panelBackground = std::make_shared<lv::UIToolbar>();
    panelBackground->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Index 0 puts the toolbar below the content view, which was added earlier.
    insertSubview(panelBackground, 0);
    addConstraints({panelBackground->topAnchor().constraintEqualToAnchor(topAnchor()),
                    panelBackground->leftAnchor().constraintEqualToAnchor(leftAnchor()),
                    panelBackground->rightAnchor().constraintEqualToAnchor(rightAnchor()),
                    panelBackground->bottomAnchor().constraintEqualToAnchor(bottomAnchor())});
    createToggleButton(false);

    panProgress = std::make_shared<lv::UIPanGestureRecognizer>();
    panProgress->delegate = this;
    panProgress->addTarget(this, [this](lv::UIGestureRecognizer& g) { handlePanGesture(g); });
    addGestureRecognizer(panProgress);

    // A renderer may have been chosen before the panel was built, so its last known state is taken
    // over here. updateControls() still has to run directly, as setPlayerState() only queues its
    // handling and does nothing when the state is unchanged.
    if (Manager().hasMediaRenderer()) setPlayerState(Manager().lastTransportState());
    updateControls();
    setPlayMode(0);
}

// ---- helpers ----

bool LVControlView::isAudioVideo() const {
    return mediaType_ == lv::MediaType::Video || mediaType_ == lv::MediaType::Music ||
           mediaType_ == lv::MediaType::Playlist;
}
// Playlists count as music here, for the fallback picture as well as for showing the author in the
// title.
bool LVControlView::isMusic() const {
    return mediaType_ == lv::MediaType::Music || mediaType_ == lv::MediaType::Playlist;
}
// Live items have no position to jump to, so the seek buttons stay off for them and a stop leaves
// the slider alone.
bool LVControlView::isSeekable() const { return isAudioVideo() && !mediaInfo_.boolForKey("live"); }
bool LVControlView::isLocalSeekOnly() const { return mediaInfo_.boolForKey("local_seek_only"); }
bool LVControlView::hasRenderer() const { return Manager().hasMediaRenderer(); }

// Runs a task on the main queue after a delay, unless the panel is gone by then. Tasks may
// therefore capture the bare this pointer: the weak pointer is locked first and keeps the panel
// alive while the task runs. A queued task cannot be withdrawn, so it has to check for itself
// whether it still applies.
void LVControlView::after(double seconds, std::function<void()> task) {
    std::weak_ptr<lv::UIView> weak = weak_from_this();
    lv::dispatchMainAfter(lv::seconds(seconds), [weak, task = std::move(task)] {
        if (auto self = weak.lock()) task();
    });
}

// The message is dropped when there is no delegate or when the delegate is not a screen of this
// type.
void LVControlView::showErrorMsg(const std::string& message) {
    if (auto* screen = dynamic_cast<lv::UIViewControllerLV*>(delegate_.get())) screen->showErrorMsg(message);
}

// Gives a text such as "iPhone → Kitchen". Without a current renderer the name stays empty and the
// text ends after the arrow.
std::string LVControlView::deviceToRendererText() {
    const char* device = lv::UIDevice::currentDevice().userInterfaceIdiom() == lv::UIUserInterfaceIdiom::Pad
                             ? "iPad"
                             : "iPhone";
    std::string name;
    if (const auto& renderer = Manager().currentRenderer()) name = (*renderer)["name"].asString();
    return Format("%@ → %@", {device, name});
}

// ---- describing the item ----

void LVControlView::willSetMediaItem() {
    // Clears what belongs to the previous item, so it has to run before the new item's values are
    // set. The media type is left alone, and the fallback picture chosen below follows whichever
    // type is set at that moment.
    duration_ = position_ = positionUpdatedTimes_ = 0;
    endOfPlayHandled_ = false;
    lblProgress->setText("");
    sliderProgress->setValue(0);
    sliderProgress->setBufferValue(0, false);
    if (toggleButtonContainer) toggleButtonContainer->setProgress(0);
    mediaDuration_ = 0;
    setThumbnail(lv::UIImage());
    setTitle("");
    // Comes after the title on purpose: with music and an old author still set, setTitle("")
    // leaves " - author" in the label, and clearing the author writes the bare title again.
    setMediaAuthor(std::nullopt);
    mediaInfo_.clear();
}

// Shows the item as loading at once and settles the state after a delay if nothing else has done
// so by then.
void LVControlView::willPlayMediaItem() {
    nowPlayingInfo.clear();
    updateNowPlayingInfo();
    position_ = 0;
    // Reset before the delay starts, because the check below reads this flag to learn whether this
    // push was refused.
    pushRefused_ = false;
    stateReported_ = false;
    setPlayerState(Transitioning);
    after(isAudioVideo() ? 2.0 : 0.5, [this] {
        // Any state set in the meantime wins. If Playing was set after one second, the check for a
        // video at two seconds changes nothing.
        if (playerState_ != Transitioning) return;
        // A push the renderer refused is not playing, whatever the cached
        // state says; a later report of its own still wins.
        if (pushRefused_ || Manager().lastTransportState() == Transitioning)
            setPlayerState(Stopped);
        else
            setPlayerState(Playing);
    });
}

// Also decides about the update timer, which runs for audio and video on a renderer and is stopped
// for other types. Setting the same type again returns early and leaves the timer as it is.
void LVControlView::setMediaType(lv::MediaTypeCode type) {
    if (type == mediaType_) return;
    mediaType_ = type;
    if (isAudioVideo() && hasRenderer())
        startUpdateTimer();
    else
        stopUpdateTimer();
}

void LVControlView::setMediaDuration(double seconds) {
    // An infinite length cannot serve as the slider's maximum. The call is ignored, and the
    // earlier length and range stay.
    if (std::isinf(seconds) && seconds > 0) return;
    // Zero is stored too, which makes updateControls() treat the item as untimed, while the
    // slider's range and the text keep their last values.
    mediaDuration_ = seconds;
    if (seconds > 0) {
        // The slider counts in seconds, so a film of 90 minutes gets the range 0 to 5400.
        sliderProgress->maximumValue = static_cast<float>(seconds);
        sliderProgress->setEnabled(true);
        lblProgress->setText(lv::NSStringTamo::stringWithDuration(seconds));
    }
}

// Writes the plain title first. For music with a known author, updateTitleLabel() then replaces it
// with the two-part text, so title and author may be set in either order.
void LVControlView::setTitle(const std::string& title) {
    title_ = title;
    lblTitle->setText(title);
    if (isMusic() && mediaAuthor_) updateTitleLabel();
}

void LVControlView::setMediaAuthor(const std::optional<std::string>& author) {
    // The device's own name is what a local item carries without an author.
    std::optional<std::string> a = author;
    if (a && *a == lv::UIDevice::currentDevice().name()) a.reset();
    mediaAuthor_ = a;
    if (!a) {
        lblTitle->setText(title_);
        return;
    }
    if (isMusic()) updateTitleLabel();
}

// Puts title and author into one label in two colours, for example "Song - Artist" with the author
// part in gray.
void LVControlView::updateTitleLabel() {
    if (!mediaAuthor_) {
        lblTitle->setText(title_);
        return;
    }
    lv::NSAttributedString text;
    text.append(title_, std::nullopt, lv::LVUIStyle::color("Color.TableCellText"));
    text.append(" - " + *mediaAuthor_, std::nullopt, lv::UIColor::grayColor());
    lblTitle->setAttributedText(text);
}

// Shows the short text of the badge beside the title; both no value and an empty text hide it.
void LVControlView::setMediaTypeIcon(const std::optional<std::string>& icon) {
    mediaTypeIcon_ = icon;
    lblMediaType->setText(icon.value_or(""));
    lblMediaType->setHidden(!icon || icon->empty());
    lblMediaType->layer().cornerRadius = 5;
    lblMediaType->setClipsToBounds(true);
    // The badge gets its gray background only while the play mode button is hidden. Proxied items
    // get the darker 0.5, others 0.7, so mediaInfo_ has to be filled before this call for the
    // shade to match the item.
    if (btnPlayMode->isHidden() && !lblMediaType->isHidden()) {
        lblMediaType->setBackgroundColor(lv::UIColor::colorWithWhite(mediaInfo_.boolForKey("proxy") ? 0.5 : 0.7, 1));
        lblMediaType->setAlpha(0.6);
    }
}

// Crops the picture to a centred square and shows it on the play button and the toggle button. An
// empty image selects a fallback picture by media type.
void LVControlView::setThumbnail(const lv::UIImage& image) {
    // Emptied here so that updateNowPlayingInfo() at the end starts from an empty dictionary and
    // carries over no entries from before.
    nowPlayingInfo.clear();
    lv::UIImage shown = image;
    if (image) {
        // The crop is in pixels.
        const lv::Bitmap* bitmap = image.CGImage();
        lv::CGSize size = bitmap ? lv::CGSize{double(bitmap->width()), double(bitmap->height())} : image.size();
        if (size.width != size.height) {
            double side = std::min(size.width, size.height);
            // A picture of 1920 by 1080 gives a side of 1080 and starts at x = (1920 - 1080) / 2 =
            // 420, y = 0. Rounding keeps the origin on whole pixels when the difference is odd.
            lv::CGRect square{{std::round((size.width - side) / 2), std::round((size.height - side) / 2)}, {side, side}};
            shown = lv::ImageEffects::croppedImage(image, square);
        }
        thumbnail_ = shown;
    } else {
        const char* fallback =
            isMusic() ? "thumb_cd" : mediaType_ == lv::MediaType::Video ? "thumb_movie" : "thumb_media";
        shown = lv::UIImage::imageNamed(fallback);
    }
    auto setPlay = [this, shown] { btnPlay->setBackgroundImage(shown); };
    // Only a real picture on a visible panel fades in; fallback pictures and changes while hidden
    // are applied at once.
    if (!isHidden() && image)
        lv::UIView::transitionWithView(btnPlay.get(), 0.5, lv::UIViewAnimationOptionTransitionCrossDissolve, setPlay);
    else
        setPlay();
    if (toggleButtonImageView) {
        // Captures the image view itself and not the panel, so the block stays valid on its own.
        auto setRing = [ring = toggleButtonImageView, shown] { ring->setImage(shown); };
        if (toggleButtonContainer && !toggleButtonContainer->isHidden() && image)
            lv::UIView::transitionWithView(toggleButtonImageView.get(), 0.5,
                                           lv::UIViewAnimationOptionTransitionCrossDissolve, setRing);
        else
            setRing();
    }
    updateNowPlayingInfo();
}

void LVControlView::setPlayMode(PlayMode mode) {
    playMode_ = mode;
    // The position in this list is the mode number, and NextIndexInPlayMode() uses the same
    // numbers, so the two have to change together. Modes outside 0 to 3 have no picture and leave
    // the button blank.
    static const char* const kImages[] = {"playmode_sequence", "playmode_shuffle", "playmode_repeat",
                                          "playmode_repeatone"};
    // Drawn in the button's tint, as the symbols of its neighbours: the
    // images themselves are white shapes.
    btnPlayMode->setImage(mode >= 0 && mode < 4
                              ? lv::UIImage::imageNamed(kImages[mode]).imageWithRenderingMode(
                                    lv::UIImageRenderingMode::AlwaysTemplate)
                              : lv::UIImage());
}

void LVControlView::showInfo(const std::string& text) {
    // A volume shown keeps the line until it is cleared.
    if (lblInfo->tag() == 1) return;
    lblInfo->setText(text);
    updateNowPlayingInfo();
}

// ---- state ----

void LVControlView::setPlayerState(std::int32_t state) {
    // Repeated reports of the same state stop here, so they neither save again nor queue the
    // handler.
    if (state == playerState_) return;
    playerState_ = state;
    // The desktop's media controls show playing, paused or stopped.
    lv::MPNowPlayingInfoCenter::defaultCenter().setPlaybackState(
        state == Playing          ? lv::MPNowPlayingPlaybackState::Playing
        : state == PausedPlayback ? lv::MPNowPlayingPlaybackState::Paused
                                  : lv::MPNowPlayingPlaybackState::Stopped);
    // Saved now, while the slider still shows where the item stopped: a stop
    // resets the slider before the deferred handling below runs.
    if (state == Stopped) saveMediaInfo();
    // Observed like a key-value change: handled later on the main queue, with
    // the state current then.
    std::weak_ptr<lv::UIView> weak = weak_from_this();
    // The block reads the state when it runs. Playing followed at once by PausedPlayback therefore
    // runs the handler twice, both times with PausedPlayback.
    lv::dispatchMainAsync([weak] {
        if (auto self = std::static_pointer_cast<LVControlView>(weak.lock()))
            self->onPlayerStateChanged(self->playerState_);
    });
}

// Brings icon, timer, silent audio, texts and controls in line with a state. It runs from the
// queue after a change and is also called directly, so it has to tolerate running twice for the
// same state.
void LVControlView::onPlayerStateChanged(std::int32_t state) {
    switch (state) {
    case NoMediaPresent:
        statusIcon_ = "circle";
        break;
    case Transitioning:
        statusIcon_ = "loading";
        break;
    case Stopped:
        statusIcon_ = "play";
        saveMediaInfo();
        stopUpdateTimer();
        // Written directly and not through showInfo(), which would leave the line alone while a
        // volume is shown.
        lblInfo->setText("");
        // Before the first second has played, the label may still show the length that
        // setMediaDuration() wrote, and that text is kept.
        if (position_ >= 1) lblProgress->setText("");
        // Items that are live or can only be sought locally keep their slider position.
        if (isSeekable() && !isLocalSeekOnly()) sliderProgress->setValue(0);
        if (toggleButtonContainer) toggleButtonContainer->setProgress(0);
        position_ = 0;
        positionUpdatedTimes_ = 0;
        if (silentAudioPlayer) silentAudioPlayer->stop();
        if (isAudioVideo()) enablePlayCommands(false);
        break;
    case Playing:
        statusIcon_ = "pause";
        if (isAudioVideo()) {
            // The timer is for a renderer; while the local player exists it is not started here.
            if (hasRenderer() && !avPlayer) startUpdateTimer();
            // The silent player follows the real one: it plays, pauses and stops with it. It keeps
            // the app alive in the background while a renderer plays.
            if (silentAudioPlayer) silentAudioPlayer->play();
        }
        // For items that are neither audio nor video, this switches the play commands off.
        enablePlayCommands(isAudioVideo());
        break;
    case PausedPlayback:
        statusIcon_ = "play";
        if (silentAudioPlayer) silentAudioPlayer->pause();
        break;
    case ErrorOccurred:
        statusIcon_ = "alert";
        break;
    default:
        break;
    }
    // Stopped and paused share one icon, since the button means play in both. A state not listed
    // here leaves the icon unchanged.
    switch (state) {
    case NoMediaPresent: updateStatusButtonIconByState(0); break;
    case Transitioning: updateStatusButtonIconByState(1); break;
    case Stopped:
    case PausedPlayback: updateStatusButtonIconByState(3); break;
    case Playing: updateStatusButtonIconByState(4); break;
    case ErrorOccurred: updateStatusButtonIconByState(5); break;
    default: break;
    }
    // Refreshed before the delegate is told, so the delegate finds the controls already matching
    // the state.
    updateControls();
    if (auto* d = delegate_.get(); d && d->respondsToSelector(LVControlViewDelegate::kOnPlayStateChanged))
        d->onPlayStateChanged();
}

// Derives which controls are usable from the state, the length, the media type and the player
// present. It keeps no state of its own, so it has to be called again after any of these change,
// for instance after a player is released.
void LVControlView::updateControls() {
    // Seeking needs a running or paused item of known length. With a length of 240 seconds the
    // slider is on while playing and off again once stopped.
    bool timed = (playerState_ == Transitioning || playerState_ == Playing || playerState_ == PausedPlayback) &&
                 mediaDuration_ > 0;
    // With no renderer and no local or music player there is nothing to control, so the buttons go
    // off whatever the state says.
    if (!hasRenderer() && !avPlayer && !musicPlayer) {
        for (const auto& b : {btnPlay, btnStop, btnBackward, btnForward, btnVolumeDown, btnVolumeUp})
            b->setEnabled(false);
        btnPlayMode->setHidden(true);
        timed = false;
    } else {
        btnPlay->setEnabled(true);
        btnStop->setEnabled(true);
        bool seekButtons = isAudioVideo() && timed && isSeekable();
        btnBackward->setEnabled(seekButtons);
        btnForward->setEnabled(seekButtons);
        btnVolumeDown->setEnabled(isAudioVideo());
        btnVolumeUp->setEnabled(isAudioVideo());
        auto* d = delegate_.get();
        // The play mode matters only to a delegate that handles the end of an item, so the button
        // is hidden for others.
        btnPlayMode->setHidden(!(d && d->respondsToSelector(LVControlViewDelegate::kOnEndOfPlay)));
        // Comes last so that it overrides the volume and play mode settings made just above.
        if (musicPlayer) {
            btnVolumeDown->setEnabled(false);
            btnVolumeUp->setEnabled(false);
            btnPlayMode->setHidden(true);
        }
    }
    sliderProgress->setEnabled(timed);
    if (!timed) sliderProgress->setBufferValue(0, false);
    // In the music player the hide button is the MP3 switch: there exactly
    // while a renderer is chosen, also one chosen from the player itself.
    if (uiMode_ == 2) btnHide->setHidden(!hasRenderer());
}

// ---- transport ----

void LVControlView::onBtnPlay(lv::UIView* sender) {
    // Feedback only for a real tap; calls from play() and pause() pass no sender.
    if (sender) lv::LVHelper::lightVibrate();
    if (avPlayer) {
        if (avPlayer->timeControlStatus() == lv::AVPlayerTimeControlStatus::Playing) {
            avPlayer->pause();
            setPlayerState(PausedPlayback);
        } else {
            avPlayer->play();
            setPlayerState(Playing);
        }
    } else if (musicPlayer) {
        if (musicPlayer->playbackState() == lv::MPMusicPlaybackState::Playing) {
            musicPlayer->pause();
            setPlayerState(PausedPlayback);
        } else {
            musicPlayer->play();
            setPlayerState(Playing);
        }
    } else if (playerState_ == Playing) {
        // The new state is shown at once without waiting for the renderer, and getStates() is
        // called a second later to check it.
        Manager().pauseMedia();
        setPlayerState(PausedPlayback);
        after(1.0, [] { Manager().getStates(); });
    } else if (playerState_ == NoMediaPresent) {
        // Nothing is loaded, so the handler and the delegate call below are skipped as well.
        return;
    } else {
        // Reached from stopped, paused, loading and error states alike, so a tap while loading
        // sends another play command.
        Manager().playMedia();
        setPlayerState(Playing);
        after(2.0, [] { Manager().getStates(); });
        after(5.0, [] { Manager().getStates(); });
    }
    // Called directly so that icon and controls change within this call; the run queued by
    // setPlayerState() comes later.
    onPlayerStateChanged(playerState_);
    if (auto* d = delegate_.get(); d && d->respondsToSelector(LVControlViewDelegate::kOnBtnPlay)) d->onBtnPlay(sender);
}

// Stops whichever player is present, then resets the panel's texts and picture. stop() calls it
// without a sender, which marks a stop that nobody tapped.
void LVControlView::onBtnStop(lv::UIView* sender) {
    if (sender) lv::LVHelper::lightVibrate();
    bool clearNowPlaying = false;
    if (avPlayer) {
        // The time observer has to be removed while its player still exists, so this comes before
        // the player is released.
        if (avPlayerObserver_) avPlayer->removeTimeObserver(avPlayerObserver_);
        avPlayerObserver_ = 0;
        avPlayer->replaceCurrentItemWithPlayerItem(nullptr);
        avPlayer.reset();
        // Only after the reset, because updateControls() looks at whether the player pointer is
        // set.
        updateControls();
        // The audio session is kept when code stops the local player while a renderer is chosen.
        // That is the case in onRendererSelected(), which goes on to prepare the silent player.
        if (sender || !hasRenderer()) resetAudioSession();
    } else if (musicPlayer) {
        // Observing ends before the stop, so that this panel is not notified of its own stop()
        // below.
        lv::NotificationCenter::defaultCenter().removeObserver(this);
        musicPlayer->endGeneratingPlaybackNotifications();
        musicPlayer->stop();
        musicPlayer.reset();
        updateControls();
    } else {
        Manager().stopMedia();
        // Stopped in the background: nothing needs keeping alive any more.
        if (lv::UIApplication::sharedApplication().applicationState() != lv::UIApplicationState::Active &&
            silentAudioPlayer) {
            deactivate();
            silentAudioPlayer->stop();
            silentAudioPlayer.reset();
            clearNowPlaying = true;
            resetAudioSession();
        }
    }
    setPlayerState(Stopped);
    // The title is set before the author is cleared, as setMediaAuthor() without an author writes
    // the stored title into the label again.
    setTitle(hasRenderer() ? deviceToRendererText() : lv::NSLocalizedString("MSG_NO_CONTENT"));
    sliderProgress->setValue(0);
    sliderProgress->setSelected(false);
    setMediaTypeIcon(std::nullopt);
    setMediaAuthor(std::nullopt);
    setThumbnail(lv::UIImage());
    // After the item's texts are reset, which would publish them again.
    if (clearNowPlaying) {
        nowPlayingInfo.clear();
        lv::MPNowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
    }
    if (auto* d = delegate_.get(); d && d->respondsToSelector(LVControlViewDelegate::kOnBtnStop)) d->onBtnStop(sender);
}

// The panel knows no queue of its own: previous and next are only passed on, and do nothing when
// the delegate does not take them.
void LVControlView::onBtnPrev(lv::UIView* sender) {
    if (auto* d = delegate_.get(); d && d->respondsToSelector(LVControlViewDelegate::kOnBtnPrev)) d->onBtnPrev(sender);
}

void LVControlView::onBtnNext(lv::UIView* sender) {
    if (auto* d = delegate_.get(); d && d->respondsToSelector(LVControlViewDelegate::kOnBtnNext)) d->onBtnNext(sender);
}

// onBtnPlay() toggles, so the state is checked first: a second play() in a row does nothing
// instead of pausing.
void LVControlView::play() {
    if (playerState_ == PausedPlayback) onBtnPlay(nullptr);
}

// The counterpart of play(): only a playing item is toggled, so pausing twice does not resume it.
void LVControlView::pause() {
    if (playerState_ == Playing) onBtnPlay(nullptr);
}

void LVControlView::stop() { onBtnStop(nullptr); }

// Starts the current item again from the beginning. For a renderer only the commands are sent; the
// shown state is set here just for the local player.
void LVControlView::repeat() {
    if (avPlayer) {
        avPlayer->seekToTime(lv::CMTimeMake(0, 1));
        avPlayer->play();
        setPlayerState(Playing);
    } else {
        Manager().setPosition(0);
        Manager().playMedia();
    }
    positionUpdatedTimes_ = 0;
}

// ---- renderer selection ----

void LVControlView::onRendererSelected() {
    // Local playback ends before the panel turns to the renderer. It has to come first, since
    // stopping resets the title and picture that are set below.
    if (avPlayer) stop();
    prepareSilentPlayer();
    lblTitle->setText(deviceToRendererText());
    volume_ = Manager().currentVolume();
    setTag(PanelAutoHiddenTag);
    setPlayerState(Manager().lastTransportState());
    // The renderer may already be playing something that has no type here. It is treated as video,
    // so that the audio and video controls apply, and the type is set first so that the fallback
    // picture is the one for movies.
    if (playerState_ == Playing && mediaType_ == lv::MediaType::None) {
        setMediaType(lv::MediaType::Video);
        setThumbnail(lv::UIImage());
    }
    // setPlayerState() does nothing when the new renderer is in the same state as before, so the
    // handling is run here in any case.
    onPlayerStateChanged(playerState_);
    // The person sees the renderer they chose: the panel unfolds as its hide
    // button unfolds it, so a screen that lays its rows out around the panel
    // does that too.
    if (minimized() && delegate_.get() && uiMode_ != 2) onBtnHide(btnHide.get());
    updateControls();
}

// Runs the handling for a stop without changing playerState_, sends the stop command and then sets
// the panel up as for a fresh selection.
void LVControlView::onRendererChanged() {
    onPlayerStateChanged(Stopped);
    Manager().stopMedia();
    onRendererSelected();
}

void LVControlView::onRendererRemoved() {
    stopSilenceSound();
    stop();
    // Comes after stop(), which writes a text of its own into the label. It tells apart whether
    // other renderers are available or none at all.
    lblTitle->setText(lv::NSLocalizedString(Manager().getMediaRenderCount() > 0 ? "MSG_NO_CONTENT"
                                                                                 : "MSG_NO_RENDERER"));
    if (!minimized() && uiMode_ != 2) onBtnHide(btnHide.get());
    updateControls();
}

// Returns the index to play after i in a queue of n items, or -1 when playback should end. Mode 0
// runs to the end, 1 picks at random, 2 wraps around and 3 repeats. With n = 3 and i = 2, mode 0
// gives -1, mode 2 gives 0, mode 3 gives 2 and PlayModePrevious gives 1.
std::int64_t NextIndexInPlayMode(std::int64_t n, std::int64_t i, PlayMode mode) {
    // With at most one item, the modes that move in one direction end, and the others return i
    // unchanged. The random mode depends on this exit, as its loop could never find a different
    // index in a queue of one.
    if (n <= 1) return (mode == 0 || mode == PlayModePrevious) ? -1 : i;
    std::int64_t next = -1;
    switch (mode) {
    case 0: next = i + 1 < n ? i + 1 : -1; break;
    case 1:
        // Draws again until the index differs from the current one, so an item never follows
        // itself. With n = 2 and i = 0 the result is 1.
        do next = std::rand() % n;
        while (next == i);
        break;
    case 2: next = i + 1 < n ? i + 1 : 0; break;
    case 3: next = i; break;
    case PlayModePrevious: next = i - 1 >= 0 ? i - 1 : -1; break;
    default: next = -1;
    }
    // Also catches an index that was out of range to begin with: mode 3 with i = 5 and n = 3 gives
    // -1.
    return next < 0 || next >= n ? -1 : next;
}
