/*
 * Drives a hold-to-record button and plays the result. A touch on the button starts the shared
 * Mp3RecordingClient. Lifting the finger inside it schedules a delayed stop, then the file is
 * tagged and played, while lifting it outside stops at once and deletes the file. The handlers
 * share finishTimer_, which is nonzero from release until the delayed stop runs and makes them
 * ignore events in between. The client owns the current file name, so each ending takes the name
 * and clears it there after stop().
 */
#include "library/screens/LVRecordViewController.h"

#include <filesystem>
#include <system_error>

#include "cast/LVMediaManager.h"
#include "cast/screens/LVControlView.h"
#include "library/AudioCommon.h"
#include "library/Mp3RecordingClient.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/LVHelper.h"
#include "shell/LVUIStyle.h"
#include "shell/NSStringTamo.h"
#include "shell/UIStoryboardLumivo.h"

namespace lv {

namespace {

// The recording goes on this long after the finger lifts on the button, so
// the last words are not cut.
constexpr double kFinishDelay = 0.3;

bool fileExists(const std::string& path) {
    std::error_code ec;
    // The error_code overload makes a failed lookup count as "no file" instead of throwing. A
    // directory gives false as well.
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Takes the client's file and clears it there.
std::string takeRecordedFile() {
    Mp3RecordingClient& client = Mp3RecordingClient::sharedClient();
    std::string file = client.currentMp3File();
    // The name is read before it is cleared, so each recorded file is claimed by one ending. An
    // empty name simply fails fileExists in the callers.
    client.setCurrentMp3File("");
    return file;
}

} // namespace

void LVRecordViewController::registerScene() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMisc, kSceneIdentifier,
                                [] { return std::make_shared<LVRecordViewController>(); });
}

std::shared_ptr<PopupController> LVRecordViewController::presentInPopup(UIViewController& presenting, bool animated) {
    auto screen = std::dynamic_pointer_cast<LVRecordViewController>(
        UIStoryboard::storyboardWithName(UIStoryboardLumivo::kMisc).instantiateViewControllerWithIdentifier(
            kSceneIdentifier));
    // The cast gives null when the storyboard returns nothing or a controller of another class;
    // the popup then gets a screen made directly.
    if (!screen) screen = std::make_shared<LVRecordViewController>();
    screen->setTitle(NSLocalizedString("BTN_TEXT_RECORD_AUDIO"));
    auto popup = std::make_shared<PopupController>(screen, PopupStyle::BottomSheet);
    popup->contentSizeInPortrait = popup->contentSizeInLandscape = popupContentSize();
    // Taps beside the sheet reach backgroundViewDidTap through this weak link, which does not own
    // the screen.
    popup->backgroundTapTarget = Weak<PopupBackgroundTapTarget>(screen.get());
    popup->view().setBackgroundColor(screen->view().backgroundColor());
    popup->presentInViewController(presenting, animated);
    return popup;
}

LVRecordViewController::LVRecordViewController() = default;

// A release's stop still to come runs without the screen (see onRecordFinish).
LVRecordViewController::~LVRecordViewController() = default;

CGSize LVRecordViewController::popupContentSize() {
    CGRect screen = UIScreen::mainScreen().bounds();
    return {screen.width(), screen.height() > 667 ? 240.0 : 200.0};
}

void LVRecordViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view().setBackgroundColor(UIColor::systemBackgroundColor());
    if (PopupController* popup = PopupController::popupOf(this))
        popup->contentSizeInPortrait = popup->contentSizeInLandscape = popupContentSize();

    // The screen owns the play button and the meter, and both keep these closures. Capturing a
    // shared_ptr instead would form a cycle that keeps the screen alive for good. weak_from_this
    // works only once a shared_ptr owns the screen, so this cannot move to the constructor.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    btnPlay = UIBarButtonItem::withImage(UIImage::systemImageNamed("play.fill"), UIBarButtonItemStyle::Plain,
                                         [weak](UIBarButtonItem& button) {
                                             auto self = std::static_pointer_cast<LVRecordViewController>(weak.lock());
                                             if (self) self->onBtnPlay(button.view());
                                         });
    btnPlay->tag = 0;
    btnPlay->accessibilityIdentifier = "PlayRecording";

    spectrumView = std::make_shared<SpectrumView>();
    spectrumView->setMiddleInterval(40);
    spectrumView->setBackgroundColor(UIColor::clearColor());
    spectrumView->timeLabel->setFont(LVUIStyle::fontOfSize(13));
    spectrumView->setItemColor(LVUIStyle::color("Color.MainApp"));
    spectrumView->setItemLevelCallback([weak] {
        auto self = std::static_pointer_cast<LVRecordViewController>(weak.lock());
        Mp3RecordingClient& client = Mp3RecordingClient::sharedClient();
        // A callback that arrives after the screen is gone or while nothing records leaves the
        // meter and the time text as they are.
        if (!self || !client.isRecording()) return;
        self->spectrumView->setLevel(client.audioLevelMeter());
        // Between a release and the delayed stop the client still records although resetUI has
        // emptied recordStart. The fallback to now then gives an elapsed time of zero rather than
        // reading an empty optional.
        TimePoint start = self->recordStart.value_or(RunLoop::main().now());
        self->spectrumView->setText(
            NSStringTamo::stringWithDuration(std::chrono::duration<double>(RunLoop::main().now() - start).count()));
    });
    view().addSubview(spectrumView);

    infoLabel = std::make_shared<UILabel>();
    infoLabel->setFont(LVUIStyle::fontOfSize(15));
    infoLabel->setTextAlignment(NSTextAlignment::Center);
    view().addSubview(infoLabel);

    recordButton = UIButton::buttonWithType(UIButtonType::Custom);
    recordButton->setImage(UIImage::systemImageNamed("mic"));
    recordButton->setBackgroundColor(LVUIStyle::color("Color.MainApp"));
    recordButton->setTintColor(UIColor::whiteColor());
    recordButton->setAccessibilityIdentifier("RecordButton");
    // Where the finger lifts decides the outcome: inside keeps the recording, outside discards it.
    // The two drag events only change the label, so sliding out and back in before lifting loses
    // nothing.
    recordButton->addTarget(this, [this](UIControl* c, UIEvent*) { onRecordStart(c); }, UIControlEventTouchDown);
    recordButton->addTarget(this, [this](UIControl* c, UIEvent*) { onRecordFinish(c); }, UIControlEventTouchUpInside);
    recordButton->addTarget(this, [this](UIControl* c, UIEvent*) { onRecordCancel(c); }, UIControlEventTouchUpOutside);
    recordButton->addTarget(this, [this](UIControl* c, UIEvent*) { onRecordTouchDragEnter(c); },
                            UIControlEventTouchDragEnter);
    recordButton->addTarget(this, [this](UIControl* c, UIEvent*) { onRecordTouchDragExit(c); },
                            UIControlEventTouchDragExit);
    view().addSubview(recordButton);

    resetUI();
}

void LVRecordViewController::viewDidLayoutSubviews() {
    CGRect b = view().bounds();
    // The meter takes 30% of the height, the label 24 points below it, and the button what
    // remains, up to 80. For a 375 x 200 view the meter is 60 high, the label starts at 68, and
    // the button is min(80, 200 - 60 - 48) = 80 wide, placed at x 147.5, y 100.
    double meterHeight = std::max(0.0, b.height() * 0.3);
    spectrumView->setFrame({{16, 8}, {std::max(0.0, b.width() - 32), meterHeight}});
    infoLabel->setFrame({{16, 8 + meterHeight}, {std::max(0.0, b.width() - 32), 24}});
    // The 48 is the 40 points between the meter's height and the button's top plus 8 left free
    // below. The clamp to 0 keeps a very low view from giving a negative size.
    double side = std::max(0.0, std::min(80.0, b.height() - meterHeight - 48));
    recordButton->setFrame({{(b.width() - side) / 2, 8 + meterHeight + 32}, {side, side}});
    // Half the side as the radius makes the square button a circle.
    recordButton->layer().cornerRadius = side / 2;
}

// Puts the meter, time and label in their idle state, on load and at both endings. It does not
// touch the client, so after a release the screen already looks idle while the last 0.3 seconds
// are still being captured.
void LVRecordViewController::resetUI() {
    spectrumView->setNumberOfItems(32);
    spectrumView->setNumberOfItems(30);
    spectrumView->stop();
    spectrumView->setText(" 00:00 ");
    infoLabel->setText(NSLocalizedString("REC_HOLD_TO_RECORD"));
    recordStart.reset();
}

bool LVRecordViewController::isRecordingHere() const {
    // The client alone cannot tell a held button from a released one, as it records on until the
    // delayed stop. A pending finishTimer_ marks that window, so a second release, a cancel or a
    // drag in it has no effect on the recording already being kept.
    return Mp3RecordingClient::sharedClient().isRecording() && !finishTimer_;
}

void LVRecordViewController::onRecordStart(UIResponder*) {
    // One capture at a time: a touch while a recording runs, or before a
    // release's stop has closed its file, would start a second encoder on
    // the same list and file.
    if (Mp3RecordingClient::sharedClient().isRecording() || finishTimer_) return;
    infoLabel->setText(NSLocalizedString("REC_RECORDING"));
    recordStart = RunLoop::main().now();
    Mp3RecordingClient::sharedClient().start();
    spectrumView->start();
}

void LVRecordViewController::onRecordFinish(UIResponder*) {
    if (!isRecordingHere()) return;
    resetUI();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The closure holds the screen weakly so that closing the popup is not held up by the timer.
    // The stop must happen in either case, or the shared client would go on recording.
    finishTimer_ = RunLoop::main().schedule(seconds(kFinishDelay), [weak] {
        auto self = std::static_pointer_cast<LVRecordViewController>(weak.lock());
        if (!self) {
            // The screen went away: the recording still ends, its file is
            // kept untagged, and the next recording gets a file of its own.
            Mp3RecordingClient::sharedClient().stop();
            takeRecordedFile();
            return;
        }
        // Cleared first so that isFinishPending() is false and a new touch is accepted once the
        // stop is done.
        self->finishTimer_ = 0;
        Mp3RecordingClient::sharedClient().stop();
        self->writeTagAndPlay();
    });
}

void LVRecordViewController::onRecordCancel(UIResponder*) {
    if (!isRecordingHere()) return;
    // The recording ends before its file is taken and removed, so the encoder is not still writing
    // to a deleted file.
    Mp3RecordingClient::sharedClient().stop();
    resetUI();
    std::string file = takeRecordedFile();
    std::error_code ec;
    // A failed removal is ignored through the error_code instead of throwing out of the touch
    // handler.
    if (fileExists(file)) std::filesystem::remove(file, ec);
}

void LVRecordViewController::onRecordTouchDragEnter(UIResponder*) {
    if (isRecordingHere()) infoLabel->setText(NSLocalizedString("REC_RECORDING"));
}

void LVRecordViewController::onRecordTouchDragExit(UIResponder*) {
    if (isRecordingHere()) infoLabel->setText(NSLocalizedString("REC_RELEASE_TO_CANCEL"));
}

void LVRecordViewController::writeTagAndPlay() {
    std::string file = takeRecordedFile();
    // Without a file on disk nothing is tagged or played, and lastRecordedFile keeps the previous
    // recording.
    if (!fileExists(file)) return;
    AudioCommon::writeMP3TagsTo(file, std::string("Recorded Sound"), Bundle::mainBundle().displayName(),
                                UIDevice::currentDevice().name(), UIImage::imageNamed("thumb_music"));
    // Must be set before onBtnPlay, which plays whatever this names.
    lastRecordedFile = file;
    onBtnPlay(nullptr);
    // The play button enters the bar only here, so it first appears once a recording has been
    // kept.
    navigationItem()->setRightBarButtonItem(btnPlay);
}

void LVRecordViewController::onBtnPlay(UIResponder*) {
    // Serves both the bar button and the automatic play after a recording, and so ignores its
    // sender. The file is checked again on each play, since it may have been deleted since it was
    // recorded.
    if (!lastRecordedFile || !fileExists(*lastRecordedFile)) return;
    LVHelper::lightVibrate();
    // The target is chosen anew on each play, so selecting a renderer between two plays moves the
    // second one there.
    if (LVMediaManager::shareInstance().hasMediaRenderer())
        playAudioFile(*lastRecordedFile);
    else
        playAudioFileLocally(*lastRecordedFile);
}

std::string LVRecordViewController::serverPathForFile(const std::string& path) {
    // Cuts the documents path out, then the leading slashes. With documents at "/data/Documents",
    // "/data/Documents/Recorded/a.mp3" becomes "/Recorded/a.mp3", then "Recorded/a.mp3", and the
    // result is "$/Files/Recorded/a.mp3". The documents folder itself gives "$/Files".
    std::string relative = path;
    const std::string documents = Sandbox::documentsPath();
    if (!documents.empty())
        for (std::size_t at; (at = relative.find(documents)) != std::string::npos;)
            relative.erase(at, documents.size());
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    return relative.empty() ? std::string("$/Files") : "$/Files/" + relative;
}

void LVRecordViewController::playAudioFile(const std::string& path) {
    // The item carries both forms of the location: the server path and the full path on this
    // device.
    Dictionary item{{"svrPath", Value(serverPathForFile(path))}, {"fullPath", Value(path)}};
    LVMediaManager::shareInstance().OpenAndPlayMediaFile(item);
    btnPlay->tag += 1;
}

void LVRecordViewController::playAudioFileLocally(const std::string& path) {
    LVControlView::sharedInstance()->playMusic(path);
    btnPlay->tag += 1;
}

void LVRecordViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    UIViewController* popup = parentViewController();
    // In a popup it is the parent that gets dismissed, not this screen, so the parent is asked
    // too. Being merely covered by another screen matches none of these and leaves playback
    // running.
    bool removed =
        isMovingFromParentViewController() || isBeingDismissed() || (popup && popup->isBeingDismissed());
    // A tag of 0 means no play was started here, so sound started elsewhere is left alone. btnPlay
    // is null if the view never loaded.
    if (removed && btnPlay && btnPlay->tag >= 1)
        if (auto panel = LVControlView::sharedInstance()) panel->stop();
}

void LVRecordViewController::backgroundViewDidTap(UIResponder*) {
    if (PopupController* popup = PopupController::popupOf(this))
        popup->dismiss(true);
    else
        dismissViewControllerAnimated(true);
}

} // namespace lv
