// The browser's side of the page script: the messages pages post to "theApp",
// the answers sent back through theApp.methodCallback, the long press on an
// image or a frame, and addresses copied to the pasteboard.
#include <memory>

#include "cast/LVMediaManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/URL.h"
#include "platform/ui/UIPasteboard.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebMediaRules.h"

namespace lv {

namespace {

constexpr const char* kTag = "WebMedia";

// The long press works together with the page's own gestures.
struct SimultaneousLongPress : UIGestureRecognizerDelegate {
    bool gestureRecognizerShouldRecognizeSimultaneously(UIGestureRecognizer*, UIGestureRecognizer*) override {
        return true;
    }
};

} // namespace

void LVWebMediaViewController::setupScriptBridge() {
    if (longPressRecognizer) return;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    longPressRecognizer = std::make_shared<UILongPressGestureRecognizer>([weak](UIGestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock())) self->longPressed(recognizer);
    });
    longPressRecognizer->cancelsTouchesInView = false;
    longPressDelegate_ = std::make_unique<SimultaneousLongPress>();
    longPressRecognizer->delegate = longPressDelegate_.get();
    view().addGestureRecognizer(longPressRecognizer);
}

void LVWebMediaViewController::userContentControllerDidReceiveScriptMessage(WKUserContentController&,
                                                                            const WKScriptMessage& message) {
    if (message.name != kScriptHandlerName) {
        Log::info(kTag, "WKScriptMessage - %s", message.name.c_str());
        return;
    }
    // Any script of any frame can post here: a body of another shape is ignored.
    auto bridged = WebMediaRules::readScriptMessage(message.body);
    if (!bridged) return;
    if (bridged->method == "ShowMessage") {
        Log::info(kTag, "JS-MSG: %s", bridged->params.description().c_str());
    } else if (bridged->method == "OnMediaPlaying") {
        Log::info(kTag, "JS-MEDIA: %s", bridged->params.description().c_str());
        onAVDetected(bridged->params);
    } else if (bridged->method == "CanPlay") {
        // A request without an ID has nobody to answer.
        if (!bridged->callBackID) return;
        Dictionary answer;
        answer.set("return", Value(LVMediaManager::shareInstance().hasMediaRenderer()));
        _jsCallbackWithID(*bridged->callBackID, Value(std::move(answer)));
    }
}

void LVWebMediaViewController::_jsCallbackWithID(const std::string& callBackID, const Value& response) {
    std::weak_ptr<WKWebView> page = webBrowser;
    const std::string answer = WebMediaRules::answerText(response);
    const std::string call = WebMediaRules::methodCallbackScript(callBackID, answer);
    RunLoop::main().post([page, call, callBackID, answer] {
        auto target = page.lock();
        if (!target) return;
        target->evaluateJavaScript(call, [callBackID, answer](const Value&, const std::optional<Error>& error) {
            Log::info(kTag, "theApp.methodCallback: %s\n response: %s%s%s", callBackID.c_str(), answer.c_str(),
                      error ? " - " : "", error ? error->localizedDescription().c_str() : "");
        });
    });
}

void LVWebMediaViewController::longPressed(UIGestureRecognizer& recognizer) {
    if (recognizer.state() != UIGestureRecognizerState::Began || !webBrowser) return;
    // The page's points start where its widget lies inside the view.
    const CGPoint at = recognizer.locationInView(webBrowser.get());
    const CGRect page = webBrowser->hostedWidgetRect();
    const std::string probe = WebMediaRules::longPressProbeScript(at.x - page.minX(), at.y - page.minY());
    std::weak_ptr<UIViewController> weak = weak_from_this();
    webBrowser->evaluateJavaScript(probe, [weak](const Value& result, const std::optional<Error>&) {
        if (auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock()))
            self->onLongPressProbeResult(result);
    });
}

void LVWebMediaViewController::onLongPressProbeResult(const Value& result) {
    if (!result.isString()) return;
    std::string text = result.asString();
    static constexpr std::string_view kFrame = "IFRAME:";
    if (text.find(kFrame) != std::string::npos) {
        for (auto at = text.find(kFrame); at != std::string::npos; at = text.find(kFrame, at)) text.erase(at, kFrame.size());
        auto url = URL::withString(text);
        if (!url || url->scheme().empty()) return;
        loadInCurrentPage(text);
        return;
    }
    // The address as the page gave it: paths are case-sensitive.
    if (!text.empty()) onPhotoDetected(text);
}

void LVWebMediaViewController::OnPasteboardChanged() {
    UIPasteboard& board = UIPasteboard::generalPasteboard();
    if (auto address = board.URL()) onPhotoDetected(*address);
}

} // namespace lv
