#pragma once
// The script message handler a page's user content controller owns: it
// forwards every message to its `scriptDelegate` (the browser screen), which
// it does not own, so the screen can go while pages still hold the
// controller. Once the screen is gone the messages go nowhere.
//
// Main thread only.
#include "platform/foundation/WeakReference.h"
#include "platform/web/WKScriptMessage.h"

namespace lv {

// What receives the forwarded messages.
class WKScriptMessageReceiver : public WeakReferent {
public:
    virtual ~WKScriptMessageReceiver() = default;
    virtual void userContentControllerDidReceiveScriptMessage(WKUserContentController& controller,
                                                              const WKScriptMessage& message) = 0;
};

class WeakScriptMessageDelegate : public WKScriptMessageHandler {
public:
    explicit WeakScriptMessageDelegate(WKScriptMessageReceiver* delegate) { scriptDelegate = delegate; }

    Weak<WKScriptMessageReceiver> scriptDelegate;

    void userContentController(WKUserContentController& controller, const WKScriptMessage& message) override {
        if (WKScriptMessageReceiver* receiver = scriptDelegate.get())
            receiver->userContentControllerDidReceiveScriptMessage(controller, message);
    }
};

} // namespace lv
