// The WiFi transfer popup.
#include "files/screens/LVUploadViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/net/LocalNetworkMonitor.h"
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UIActivityViewController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIStoryboard.h"
#include "shell/LVHelper.h"
#include "shell/LVUIStyle.h"
#include "shell/UIStoryboardLumivo.h"

using namespace lv;

namespace {

constexpr const char* kTag = "Upload";

// `format` with each "%@" replaced by the next argument.
std::string formatted(std::string format, const std::vector<std::string>& args) {
    std::size_t at = 0;
    for (const std::string& arg : args) {
        // The search goes on from the end of the text just inserted, so a "%@" inside an argument
        // stays as it is: "a %@ b %@" with "x%@" and "y" gives "a x%@ b y".
        at = format.find("%@", at);
        // Arguments beyond the last placeholder are dropped; placeholders beyond the last argument
        // stay in the text.
        if (at == std::string::npos) break;
        format.replace(at, 2, arg);
        at += arg.size();
    }
    return format;
}

bool beginsWithWebScheme(const std::string& text) {
    std::string head = text.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

} // namespace

LVUploadViewController::LVUploadViewController() = default;

// The flag falls first, so a handler still waiting on the main queue finds it false, or its weak
// pointer expired, and leaves the controller alone. Tokens are 0 when viewDidLoad never ran, and
// those are skipped. The stop at the end covers a controller that goes away without
// viewWillDisappear; after that call it finds the server already stopped.
LVUploadViewController::~LVUploadViewController() {
    *alive_ = false;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (NotificationCenter::Token t : {started_, finished_, text_, network_})
        if (t) center.removeObserverToken(t);
    stopService();
}

void LVUploadViewController::registerScene() {
    UIStoryboard::registerScene(UIStoryboardLumivo::kMain, kSceneIdentifier,
                                [] { return std::make_shared<LVUploadViewController>(); });
}

std::shared_ptr<PopupController> LVUploadViewController::presentInPopup(UIViewController& presenting, bool animated) {
    auto content = UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier(kSceneIdentifier);
    // Without a controller from the storyboard one is made directly, which works because loadView
    // builds the views in code.
    if (!content) content = std::make_shared<LVUploadViewController>();
    auto popup = std::make_shared<PopupController>(content);
    popup->contentSizeInPortrait = popup->contentSizeInLandscape = CGSize{kContentEdge, kContentEdge};
    popup->presentInViewController(presenting, animated);
    return popup;
}

void LVUploadViewController::startService() {
    // This setting belongs to the whole application, not to the popup, so a start has to be paired
    // with stopService or the screen stays awake after the popup has gone.
    UIApplication::sharedApplication().idleTimerDisabled = true;
    // Repeated calls are expected, since onNetworkChanged comes here as well: the server object is
    // made once and reused, and a running server is not started a second time.
    if (!webServer) webServer = std::make_unique<WSWebServer>();
    if (!webServer->isRunning()) webServer->startServer();
}

void LVUploadViewController::stopService() {
    UIApplication::sharedApplication().idleTimerDisabled = false;
    // There is no server object when the view never loaded, and a stopped one when
    // viewWillDisappear came before the destructor; both cases pass through here.
    if (webServer && webServer->isRunning()) webServer->stopServer();
}

void LVUploadViewController::onBtnStop() {
    // Inside a popup the container was presented, not this controller, so the container has to be
    // dismissed. The server is not stopped here: viewWillDisappear does that for any way of
    // leaving.
    if (PopupController* popup = PopupController::popupOf(this))
        popup->dismiss(true);
    else
        dismissViewControllerAnimated(true);
}

void LVUploadViewController::loadView() {
    UIViewController::loadView();
    view().setBackgroundColor(UIColor::systemBackgroundColor());
    imageView = std::make_shared<UIImageView>(UIImage::imageNamed("play_on_tv.jpg"));
    imageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    imageView->setAccessibilityIdentifier("upload.image");
    view().addSubview(imageView);
    // The empty frame is only a start, as viewDidLayoutSubviews places all three views. Zero lines
    // means no line limit, so a long message wraps and its height is measured there.
    lblMsg = std::make_shared<UILabel>(CGRect{});
    lblMsg->setNumberOfLines(0);
    lblMsg->setTextAlignment(NSTextAlignment::Center);
    lblMsg->setAccessibilityIdentifier("upload.message");
    view().addSubview(lblMsg);
    btnStop = UIButton::buttonWithType(UIButtonType::System);
    btnStop->setAccessibilityIdentifier("upload.stop");
    btnStop->addTarget(this, [this](UIControl*, UIEvent*) { onBtnStop(); }, UIControlEventTouchUpInside);
    view().addSubview(btnStop);
}

std::string LVUploadViewController::messageText(const std::string& address, bool pad) {
    // The placeholders carry no numbers and are filled from left to right, so each translation has
    // to name the address first and the device second.
    return formatted(NSLocalizedString("FILE_UPLOAD_INFO"), {address, pad ? "iPad" : "iPhone"});
}

void LVUploadViewController::showMessage(bool running) {
    const UIFont font = LVUIStyle::fontOfSize(16);
    if (!running) {
        // Nothing of ours answers at the address: say so instead of showing it.
        NSAttributedString text;
        // The server's last error fills the placeholder; it is empty text when there is no server
        // object.
        text.append(formatted(NSLocalizedString("FILE_UPLOAD_FAILED"), {webServer ? webServer->lastError() : std::string()}), font);
        lblMsg->setAttributedText(text);
        return;
    }
    const bool pad = UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad;
    const std::string message = messageText(LVHelper::getIPAddress(), pad);
    NSAttributedString text;
    text.append(message, font);
    const std::size_t from = message.find("http");
    // "8080" is looked for only after "http", and the span takes in its four digits: with "http"
    // at 5 and "8080" at 17 it is 17 + 4 - 5 = 16 long. A message lacking either one keeps the
    // plain font throughout.
    const std::size_t port = from == std::string::npos ? std::string::npos : message.find("8080", from);
    if (port != std::string::npos)
        text.addAttributes(from, port + 4 - from, LVUIStyle::italicFontOfSize(15),
                           UIColor::colorWithRGBA(0, 122.0 / 255.0, 1, 1));
    lblMsg->setAttributedText(text);
}

void LVUploadViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (PopupController* popup = PopupController::popupOf(this)) {
        // With the popup's own close button and bar hidden, btnStop is the button that closes it.
        popup->setCloseButtonHidden(true);
        popup->setNavigationBarHidden(true);
    }
    startService();
    // startService returns nothing, so success is read from the server itself. It has to be known
    // before showMessage, which picks the address or the failure text by it.
    const bool running = webServer && webServer->isRunning();
    if (!running) Log::warning(kTag, "the WiFi transfer server is not running");
    showMessage(running);

    btnStop->setTitle(NSLocalizedString("FILE_UPLOAD_STOP"));
    btnStop->titleLabel().setFont(LVUIStyle::boldFontOfSize(UIFont::buttonFontSize()));
    btnStop->layer().cornerRadius = 4;

    // The server posts on its connection queues.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    std::weak_ptr<bool> alive = alive_;
    // Wraps a member function as an observer that moves the call to the main queue. The
    // notification is copied into the block because the reference ends with the post. The alive
    // check sits inside the block, on the thread that also destroys the controller, so the
    // controller cannot go away between the check and the call. The weak pointer lets a late block
    // notice that it has gone.
    auto onMain = [this, alive](void (LVUploadViewController::*handler)(const Notification&)) {
        return [this, alive, handler](const Notification& n) {
            dispatchMainAsync([this, alive, handler, n] {
                if (auto a = alive.lock(); a && *a) (this->*handler)(n);
            });
        };
    };
    started_ = center.addObserver(this, kUploadingStarted, onMain(&LVUploadViewController::onUploadBegin));
    finished_ = center.addObserver(this, kUploadingFinished, onMain(&LVUploadViewController::onUploadFinished));
    text_ = center.addObserver(this, kHttpTextReceived, onMain(&LVUploadViewController::onHttpTextReceived));
    // Posted on the main run loop.
    network_ = center.addObserver(this, LocalNetworkMonitor::kChangedNotification, [this, alive](const Notification&) {
        if (auto a = alive.lock(); a && *a) onNetworkChanged();
    });
}

void LVUploadViewController::onNetworkChanged() {
    // A server that still runs is left alone, which spares a transfer in progress; then only the
    // shown address is refreshed.
    if (!webServer || !webServer->isRunning()) {
        Log::info(kTag, "the network changed: the WiFi transfer server starts again");
        startService();
    }
    // Asked again, because the start just above can fail and the message then has to be the
    // failure text.
    showMessage(webServer && webServer->isRunning());
    // The new text can wrap to another number of lines, so the label and the image need new
    // frames.
    view().setNeedsLayout();
}

void LVUploadViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    const CGRect b = view().bounds();
    const double w = b.width(), h = b.height();
    // The whole message, address included, above the stop button; the
    // illustration takes the room that is left above it.
    const double stopTop = h - 60;
    // Measured at the width the label gets below, and rounded up so that a fraction of a point
    // does not cut the last line.
    const double fitted = std::ceil(lblMsg->sizeThatFits({w - 32, 0}).height);
    // The label may take what is left after the 16 point top margin and the 8 point gaps above and
    // below it. In a 300 by 300 view stopTop is 240, so the limit is 208. A fitted height of 60
    // leaves 240 - 8 - 60 - 8 - 16 = 148 for the image, and the label runs from 172 to 232. A
    // message at the limit leaves the image no height.
    const double label = std::min(fitted, stopTop - 16 - 8 - 8);
    const double image = std::max(0.0, stopTop - 8 - label - 8 - 16);
    imageView->setFrame({20, 16, w - 40, image});
    lblMsg->setFrame({16, 16 + image + 8, w - 32, label});
    btnStop->setFrame({(w - 160) / 2, stopTop, 160, 40});
}

void LVUploadViewController::onUploadFinished(const Notification&) {
    // Runs on the main queue through onMain, so the count needs no lock. It is never set back, so
    // the badge shows the total for this controller's life.
    ++filesUploaded;
    UIBadge::setBadge(*imageView, std::to_string(filesUploaded));
}

void LVUploadViewController::onHttpTextReceived(const Notification& notification) {
    // A notification that carries anything but a string is ignored.
    if (!notification.object.isString()) return;
    const std::string text = notification.object.asString();
    if (beginsWithWebScheme(text)) {
        UIApplication::sharedApplication().openURL(text);
        return;
    }
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<UIActivityItem>{UIActivityItem::withText(text)});
    // In a popup the container presents the sheet, since it is the controller that was presented;
    // otherwise this controller does so itself.
    UIViewController* host = PopupController::popupOf(this);
    (host ? *host : static_cast<UIViewController&>(*this)).presentViewController(sheet, true);
}

void LVUploadViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Stopped before the post, so that observers reload their lists after the server was told to
    // stop.
    stopService();
    NotificationCenter::defaultCenter().postNotificationName("FileUploadFinished");
}
