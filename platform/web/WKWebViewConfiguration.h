#pragma once
// How pages are made: their user content controller (shared by pages that
// share the configuration), inline playback and which media need a user
// action to play. A configuration WebKit hands over for a new window also
// names the page that opened it.
//
// Main thread only.
#include <memory>

#include "platform/web/WKUserContentController.h"

typedef struct _WebKitWebView WebKitWebView;

namespace lv {

enum WKAudiovisualMediaTypes : unsigned {
    WKAudiovisualMediaTypeNone = 0,
    WKAudiovisualMediaTypeAudio = 1 << 0,
    WKAudiovisualMediaTypeVideo = 1 << 1,
    WKAudiovisualMediaTypeAll = ~0u,
};

class WKWebViewConfiguration {
public:
    WKWebViewConfiguration() : userContentController(std::make_shared<WKUserContentController>()) {}

    std::shared_ptr<WKUserContentController> userContentController;
    bool allowsInlineMediaPlayback = false;
    unsigned mediaTypesRequiringUserActionForPlayback = WKAudiovisualMediaTypeAll;
    bool javaScriptCanOpenWindowsAutomatically = false;

    // Set by the web view on the configuration of a new window: the page
    // that asked for it (the new page joins its process).
    WebKitWebView* relatedView = nullptr;
};

} // namespace lv
