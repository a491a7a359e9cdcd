/*
 * Shows a web page in the view tree by driving a WebKitGTK widget and turning its signals into
 * delegate, observer and completion calls. The constructor makes the widget when a display is
 * there; otherwise load calls report failure and scripts answer an error, both later on the main
 * loop. Loads go to WebKit, whose signals come back through static handlers that receive the view
 * as their data pointer. Script results and snapshots arrive asynchronously, so their callbacks
 * test a shared alive flag, which the destructor clears first, before touching the view.
 */
#include "platform/web/WKWebView.h"

#include <algorithm>
#include <unistd.h>
#include <webkit/webkit.h>

#include "platform/web/WebKitLibrary.h"

#include <cstdlib>

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/URLError.h"
#include "platform/ui/ImageDrawing.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "platform/web/WKErrorMapping.h"

namespace lv {

namespace {

// Built on first use and kept for the life of the process, so pages made without an opener share
// one session. Both directories are ensured before WebKit is given their paths.
WebKitNetworkSession* sharedSession() {
    static WebKitNetworkSession* session = [] {
        std::string data = Sandbox::libraryPath() + "/WebKit";
        std::string caches = Sandbox::cachesPath() + "/WebKit";
        Sandbox::ensureDirectory(data);
        Sandbox::ensureDirectory(caches);
        return LV_WEBKIT(webkit_network_session_new)(data.c_str(), caches.c_str());
    }();
    return session;
}

// Turns a script result into our value by way of JSON text. Undefined, null, a value with no JSON
// form (a function, say) and text that does not parse all come back as a null Value. The caller
// keeps its reference to the JSCValue; only the JSON string is freed here.
Value jsonValue(JSCValue* value) {
    if (!value || LV_WEBKIT(jsc_value_is_undefined)(value) || LV_WEBKIT(jsc_value_is_null)(value)) return Value();
    char* json = LV_WEBKIT(jsc_value_to_json)(value, 0);
    if (!json) return Value();
    auto v = Json::parse(json);
    g_free(json);
    return v ? *v : Value();
}

// Calls a decision once: with the answer given, or "allow" when the handler
// is dropped uncalled.
struct PolicyGuard {
    // An owned reference: the delegate may answer long after the signal has returned, and the
    // decision must still exist then.
    WebKitPolicyDecision* decision;
    bool decided = false;
    explicit PolicyGuard(WebKitPolicyDecision* d) : decision(LV_WEBKIT_CAST(g_object_ref(d), WebKitPolicyDecision, webkit_policy_decision_get_type)) {}
    void decide(bool allow) {
        // A handler may be called twice, or called and then destroyed; the first answer stands and
        // the later ones do nothing.
        if (decided) return;
        decided = true;
        if (allow) LV_WEBKIT(webkit_policy_decision_use)(decision);
        else LV_WEBKIT(webkit_policy_decision_ignore)(decision);
    }
    // Runs when the last copy of the handler goes away. If it was answered before, the call to
    // decide has no effect and just the reference is dropped.
    ~PolicyGuard() {
        decide(true);
        g_object_unref(decision);
    }
};

// Answers a script panel once. An answer given while WebKit's signal runs
// is handed back there (WebKit closes the panel itself); a later one closes
// it. The reference is held only while the answer is outstanding.
struct DialogGuard {
    WebKitScriptDialog* dialog;
    // True until the signal handler clears it after the delegate call returns. It decides whether
    // an answer must also close the dialog.
    bool inSignal = true;
    bool answered = false;
    explicit DialogGuard(WebKitScriptDialog* d) : dialog(LV_WEBKIT(webkit_script_dialog_ref)(d)) {}
    void answer(bool ok) {
        if (answered) return;
        // Set before WebKit is called, so an answer that arrives again from within the close is
        // ignored.
        answered = true;
        // Only a confirm panel carries a yes or no. For an alert the value of ok is unused and
        // answering just ends the panel.
        if (LV_WEBKIT(webkit_script_dialog_get_dialog_type)(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            LV_WEBKIT(webkit_script_dialog_confirm_set_confirmed)(dialog, ok);
        if (!inSignal) LV_WEBKIT(webkit_script_dialog_close)(dialog);
        release();
    }
    // Clearing the pointer marks the reference as given back, so the destructor, which tests it,
    // neither answers nor unrefs a second time.
    void release() {
        if (dialog) LV_WEBKIT(webkit_script_dialog_unref)(dialog);
        dialog = nullptr;
    }
    // A handler dropped uncalled counts as Cancel. Without this the page's script would go on
    // waiting for its panel.
    ~DialogGuard() {
        if (dialog) answer(false);
    }
};

// Types without a counterpart here fall to Other, so a value added to WebKit's enum needs no
// change to keep working.
WKNavigationType navigationType(WebKitNavigationType t) {
    switch (t) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return WKNavigationType::LinkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return WKNavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return WKNavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return WKNavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return WKNavigationType::FormResubmitted;
    default: return WKNavigationType::Other;
    }
}

// Copies what the delegate needs out of WebKit's action, so the result does not depend on the
// action's lifetime. A missing address becomes an empty string, and a missing method leaves the
// request's default.
WKNavigationAction actionFrom(WebKitNavigationAction* action, bool newWindow) {
    WKNavigationAction a;
    if (WebKitURIRequest* r = LV_WEBKIT(webkit_navigation_action_get_request)(action)) {
        const char* uri = LV_WEBKIT(webkit_uri_request_get_uri)(r);
        a.request.url = uri ? uri : "";
        if (const char* m = LV_WEBKIT(webkit_uri_request_get_http_method)(r)) a.request.HTTPMethod = m;
    }
    a.navigationType = navigationType(LV_WEBKIT(webkit_navigation_action_get_navigation_type)(action));
    // Must follow the filling of the request, which is copied into the frame. For a new window
    // targetFrame is left unset, which is how a delegate tells such an action from one in an
    // existing frame.
    if (!newWindow) a.targetFrame = WKFrameInfo{true, a.request};
    return a;
}

} // namespace

// The WebKit signals, as static functions with the signals' signatures.
struct WKWebView::Signals {
    // Each handler that needs the view gets it here: createView passes this as the signal data.
    // The destructor disconnects by that same pointer, so a handler connected with other data
    // would not be removed there.
    static WKWebView* self(gpointer data) { return static_cast<WKWebView*>(data); }

    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        WKWebView* v = self(data);
        WKNavigationDelegate* d = v->navigationDelegate;
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            // A new load starts with a clean mark; otherwise an earlier failure would swallow this
            // load's didFinishNavigation.
            v->failed_ = false;
            if (d) d->didStartProvisionalNavigation(*v);
            break;
        case WEBKIT_LOAD_REDIRECTED:
            if (d) d->didReceiveServerRedirectForProvisionalNavigation(*v);
            break;
        case WEBKIT_LOAD_COMMITTED:
            // The time-out covers the wait until the first content arrives. With a limit of 60
            // seconds and a commit after 3, the timer goes here and slow images can no longer trip
            // it.
            if (v->timeoutTimer_) RunLoop::main().cancel(v->timeoutTimer_);
            v->timeoutTimer_ = 0;
            if (d) d->didCommitNavigation(*v);
            break;
        case WEBKIT_LOAD_FINISHED:
            // Needed here as well, since a load that fails before it commits does not pass through
            // the case above.
            if (v->timeoutTimer_) RunLoop::main().cancel(v->timeoutTimer_);
            v->timeoutTimer_ = 0;
            if (v->failed_) break;  // the failure was the end of it
            // The new page may start at another scroll position than the old one, so the
            // pull-to-refresh state is asked for anew.
            v->refreshAtTop();
            // Taken only while the widget is mapped, as an unmapped one has no visible region to
            // picture. The empty completion means the image is just stored for later drawing.
            if (gtk_widget_get_mapped(GTK_WIDGET(v->view_))) v->takeSnapshot({});
            if (d) d->didFinishNavigation(*v);
            break;
        }
    }

    // Reports a failed load to the delegate. WebKit still sends WEBKIT_LOAD_FINISHED afterwards,
    // and failed_ keeps that from being told as a success.
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error, gpointer data) {
        WKWebView* v = self(data);
        v->failed_ = true;
        // When our timer stopped the load, WebKit reports a plain cancellation; timedOut_ turns
        // that into the time-out error the delegate expects. The flag is then cleared so the next
        // failure is told by its own error.
        Error e = v->timedOut_ ? makeURLError(URLErrorCode::TimedOut) : errorFromWebKit(error);
        v->timedOut_ = false;
        if (WKNavigationDelegate* d = v->navigationDelegate) {
            // Committed means content had already replaced the old page; a failure at an earlier
            // stage is a provisional one, with the old page still in place.
            if (event == WEBKIT_LOAD_COMMITTED) d->didFailNavigation(*v, e);
            else d->didFailProvisionalNavigation(*v, e);
        }
        return TRUE;  // no error page: the delegate tells the user
    }

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        WKWebView* v = self(data);
        WKNavigationDelegate* d = v->navigationDelegate;
        // FALSE leaves the decision to WebKit's default handling. TRUE, returned below, promises
        // that the guard will answer, now or later.
        if (!d) return FALSE;
        std::weak_ptr<bool> alive = v->alive_;
        // Shared because std::function needs a copyable capture: the decision stays open while
        // some copy of the handler lives, and the last one to go answers it.
        auto guard = std::make_shared<PolicyGuard>(decision);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* rd = LV_WEBKIT_CAST(decision, WebKitResponsePolicyDecision, webkit_response_policy_decision_get_type);
            WKNavigationResponse r;
            if (WebKitURIResponse* resp = LV_WEBKIT(webkit_response_policy_decision_get_response)(rd)) {
                if (const char* uri = LV_WEBKIT(webkit_uri_response_get_uri)(resp)) r.URL = uri;
                r.statusCode = int(LV_WEBKIT(webkit_uri_response_get_status_code)(resp));
                if (const char* mime = LV_WEBKIT(webkit_uri_response_get_mime_type)(resp)) r.MIMEType = mime;
            }
            r.isForMainFrame = LV_WEBKIT(webkit_response_policy_decision_is_main_frame_main_resource)(rd);
            d->decidePolicyForNavigationResponse(*v, r, [guard](WKNavigationResponsePolicy p) {
                guard->decide(p == WKNavigationResponsePolicy::Allow);
            });
            return TRUE;
        }
        // Both remaining types, an ordinary navigation and a new window, carry a navigation
        // decision, so one path serves them and just the flag to actionFrom differs.
        auto* nd = LV_WEBKIT_CAST(decision, WebKitNavigationPolicyDecision, webkit_navigation_policy_decision_get_type);
        WKNavigationAction a = actionFrom(LV_WEBKIT(webkit_navigation_policy_decision_get_navigation_action)(nd),
                                          type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
        d->decidePolicyForNavigationAction(*v, a, [guard](WKNavigationActionPolicy p) {
            guard->decide(p == WKNavigationActionPolicy::Allow);
        });
        return TRUE;
    }

    // Answers window.open and links to a new window. The UI delegate makes the page; returning
    // null, when there is no delegate, no page or no widget, tells WebKit that no window opens.
    static GtkWidget* create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
        WKWebView* v = self(data);
        if (!v->UIDelegate) return nullptr;
        // A copy, so that naming the opener as relatedView does not alter the configuration this
        // view keeps. WebKit wants the new view related to its opener, and createView reads the
        // field for that.
        auto configuration = std::make_shared<WKWebViewConfiguration>(*v->configuration_);
        configuration->relatedView = view;
        std::shared_ptr<WKWebView> page = v->UIDelegate->createWebViewWithConfiguration(
            *v, configuration, actionFrom(action, true), WKWindowFeatures{});
        if (!page || !page->view_) return nullptr;
        // The screen keeps the page; WebKit only borrows its widget.
        return GTK_WIDGET(page->view_);
    }

    static void close(WebKitWebView*, gpointer data) {
        WKWebView* v = self(data);
        if (v->UIDelegate) v->UIDelegate->webViewDidClose(*v);
    }

    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        WKWebView* v = self(data);
        WKUIDelegate* d = v->UIDelegate;
        auto type = LV_WEBKIT(webkit_script_dialog_get_dialog_type)(dialog);
        // Returning TRUE keeps WebKit from showing its own dialog. With no delegate, or for
        // another type such as a prompt, no reference is taken and so the dialog ends with the
        // signal.
        if (!d || (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)) return TRUE;
        auto guard = std::make_shared<DialogGuard>(dialog);
        // The message belongs to the dialog, so it is copied before the delegate may answer and
        // release it.
        const char* m = LV_WEBKIT(webkit_script_dialog_get_message)(dialog);
        std::string message = m ? m : "";
        WKFrameInfo frame{true, URLRequest(v->url_)};
        if (type == WEBKIT_SCRIPT_DIALOG_ALERT)
            d->runJavaScriptAlertPanelWithMessage(*v, message, frame, [guard] { guard->answer(true); });
        else
            d->runJavaScriptConfirmPanelWithMessage(*v, message, frame, [guard](bool ok) { guard->answer(ok); });
        // Must come after the delegate call: an answer given during the call leaves closing to
        // WebKit, one given from here on closes the dialog itself. If the delegate has already
        // dropped its handler, the guard's end at the return below cancels the dialog this way.
        guard->inSignal = false;
        return TRUE;
    }

    static gboolean contextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer) {
        // The secondary button is the long press of the view tree.
        return TRUE;
    }

    // The page's link to a resource: the resource may outlive the page.
    struct ResourcePage {
        // Checked before view is used, because the raw pointer beside it may dangle once the page
        // is gone.
        std::weak_ptr<bool> alive;
        WKWebView* view;
        static void finished(WebKitWebResource* resource, gpointer data) {
            auto* page = static_cast<ResourcePage*>(data);
            auto alive = page->alive.lock();
            if (alive && *alive) page->view->resourceFinished(resource);
        }
        // GLib calls this when the signal connection is destroyed, so the link is freed with the
        // resource whether or not it ever finished.
        static void drop(gpointer data, GClosure*) { delete static_cast<ResourcePage*>(data); }
    };

    static void resourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer data) {
        WKWebView* v = self(data);
        // A resource is followed only if an observer is set when it starts; one set midway through
        // a load misses those already under way.
        if (!v->resourceObserver_) return;
        // Connected to the resource and not to the view, so the destructor's disconnect does not
        // reach it; the alive flag guards it instead.
        g_signal_connect_data(resource, "finished", G_CALLBACK(&ResourcePage::finished),
                              new ResourcePage{v->alive_, v}, &ResourcePage::drop, GConnectFlags(0));
    }

    static void notifyTitle(GObject*, GParamSpec*, gpointer data) {
        WKWebView* v = self(data);
        const char* t = LV_WEBKIT(webkit_web_view_get_title)(v->view_);
        v->setValue("title", v->title_, t ? t : "");
    }
    static void notifyURI(GObject*, GParamSpec*, gpointer data) {
        WKWebView* v = self(data);
        const char* u = LV_WEBKIT(webkit_web_view_get_uri)(v->view_);
        v->setValue("URL", v->url_, u ? u : "");
    }
    static void notifyLoading(GObject*, GParamSpec*, gpointer data) {
        WKWebView* v = self(data);
        v->setLoading(LV_WEBKIT(webkit_web_view_is_loading)(v->view_));
    }
};

// Decided once and kept. The environment variable has to be in place before WebKit starts its
// processes, which holds because the constructor asks here before it calls createView. A value the
// user has set already is left as it is.
bool WKWebView::hasDisplay() {
    static bool has = [] {
        bool ok = GtkWindowHost::displayAvailable();
        // WebKit's sandbox refuses to start as root; the pages are the
        // program's own and the user's, as in any browser run that way.
        if (ok && geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
        return ok;
    }();
    return has;
}

WKWebView::WKWebView(CGRect frame, std::shared_ptr<WKWebViewConfiguration> configuration)
    : UIView(frame),
      configuration_(configuration ? std::move(configuration) : std::make_shared<WKWebViewConfiguration>()),
      scrollView_(std::make_shared<WKScrollView>()) {
    // The scroll view exists with or without a display, so scrollView() can be used either way.
    scrollView_->setFrame(bounds());
    addSubview(scrollView_);
    // The page's scroll offset lives in WebKit's own process, so it is asked for at each touch,
    // ahead of a possible pull. The answer comes a little later.
    scrollView_->onTouchStart = [this] { refreshAtTop(); };
    if (hasDisplay()) createView();
}

void WKWebView::createView() {
    WebKitSettings* settings = LV_WEBKIT(webkit_settings_new)();
    LV_WEBKIT(webkit_settings_set_enable_javascript)(settings, TRUE);
    LV_WEBKIT(webkit_settings_set_media_playback_allows_inline)(settings, configuration_->allowsInlineMediaPlayback);
    LV_WEBKIT(webkit_settings_set_media_playback_requires_user_gesture)(
        settings, configuration_->mediaTypesRequiringUserActionForPlayback != WKAudiovisualMediaTypeNone);
    LV_WEBKIT(webkit_settings_set_javascript_can_open_windows_automatically)(settings,
                                                                  configuration_->javaScriptCanOpenWindowsAutomatically);
    // Borrowed from the controller, which is why it is not unreferenced below as settings and
    // policies are.
    WebKitUserContentManager* content = configuration_->userContentController->manager();
    GObject* object;
    if (configuration_->relatedView) {
        // The opener's autoplay policy holds for the new page too (passing
        // its own again slowed the new page's start noticeably).
        object = G_OBJECT(g_object_new(LV_WEBKIT(webkit_web_view_get_type)(), "related-view", configuration_->relatedView, "settings",
                                       settings, "user-content-manager", content, nullptr));
        // The configuration names the opener only while the page is made.
        configuration_->relatedView = nullptr;
    } else {
        // Without a user action required, media play with their sound too
        // (WebKit's own default lets only muted media start by themselves).
        WebKitWebsitePolicies* policies = LV_WEBKIT(webkit_website_policies_new_with_policies)(
            "autoplay", configuration_->mediaTypesRequiringUserActionForPlayback == WKAudiovisualMediaTypeNone
                            ? WEBKIT_AUTOPLAY_ALLOW
                            : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND,
            nullptr);
        // Session and policies are given at construction, since WebKit takes these properties only
        // then.
        object = G_OBJECT(g_object_new(LV_WEBKIT(webkit_web_view_get_type)(), "network-session", sharedSession(), "settings", settings,
                                       "user-content-manager", content, "website-policies", policies, nullptr));
        g_object_unref(policies);
    }
    // The web view holds its own reference to the settings by now.
    g_object_unref(settings);
    // A new widget starts with a floating reference; sinking it makes this view an owner, so the
    // page outlives its removal from a parent. The destructor gives that reference back.
    view_ = LV_WEBKIT_CAST(g_object_ref_sink(object), WebKitWebView, webkit_web_view_get_type);
    // Shared by the script and snapshot calls, so the destructor can cancel them together.
    cancellable_ = g_cancellable_new();
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Signals::loadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&Signals::loadFailed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&Signals::decidePolicy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&Signals::create), this);
    g_signal_connect(view_, "close", G_CALLBACK(&Signals::close), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(&Signals::scriptDialog), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&Signals::contextMenu), this);
    g_signal_connect(view_, "resource-load-started", G_CALLBACK(&Signals::resourceLoadStarted), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(&Signals::notifyTitle), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(&Signals::notifyURI), this);
    g_signal_connect(view_, "notify::is-loading", G_CALLBACK(&Signals::notifyLoading), this);
}

// The order matters: the alive flag goes first so late callbacks see a dead view, and the handlers
// are disconnected before the load is stopped, or stopping would call into a half-destroyed
// object.
WKWebView::~WKWebView() {
    *alive_ = false;
    if (timeoutTimer_) RunLoop::main().cancel(timeoutTimer_);
    if (!view_) return;
    // Cancelled calls still run their callbacks, with an error. Those free their own state and
    // return on seeing the cleared flag.
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    g_signal_handlers_disconnect_by_data(view_, this);
    LV_WEBKIT(webkit_web_view_stop_loading)(view_);
    // A container holds its own reference to the child, so dropping ours would leave the widget on
    // screen. A GtkFixed must remove its child itself to keep its layout records right.
    if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_))) {
        if (GTK_IS_FIXED(parent)) gtk_fixed_remove(GTK_FIXED(parent), GTK_WIDGET(view_));
        else gtk_widget_unparent(GTK_WIDGET(view_));
    }
    g_object_unref(view_);
}

GtkWidget* WKWebView::hostedWidget() const { return view_ ? GTK_WIDGET(view_) : nullptr; }

// Posted and not called at once, so the caller has returned from its load call before the delegate
// hears of it, as with a real load. It tells a start and then a failure, the pair a delegate sees
// when a page cannot be reached.
void WKWebView::failWithoutDisplay() {
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().post([this, alive] {
        auto a = alive.lock();
        if (!a || !*a) return;
        // Asked again between the calls: the first may free the delegate.
        if (navigationDelegate) navigationDelegate->didStartProvisionalNavigation(*this);
        if (navigationDelegate) navigationDelegate->didFailProvisionalNavigation(*this, noDisplayError());
    });
}

// Replaces a running timer, so at most one is pending; an id of 0 means none. Zero or negative
// seconds set no limit.
void WKWebView::startTimeout(double seconds) {
    if (timeoutTimer_) RunLoop::main().cancel(timeoutTimer_);
    timeoutTimer_ = 0;
    timedOut_ = false;
    if (seconds <= 0) return;
    timeoutTimer_ = RunLoop::main().schedule(lv::seconds(seconds), [this] {
        // Cleared first because this timer has fired: its id must not be cancelled later.
        timeoutTimer_ = 0;
        if (!view_ || !LV_WEBKIT(webkit_web_view_is_loading)(view_)) return;
        // Set before the stop, since loadFailed reads it to tell a time-out from an ordinary
        // cancellation.
        timedOut_ = true;
        LV_WEBKIT(webkit_web_view_stop_loading)(view_);
    }, this);
}

void WKWebView::loadRequest(const URLRequest& request) {
    if (!view_) return failWithoutDisplay();
    WebKitURIRequest* r = LV_WEBKIT(webkit_uri_request_new)(request.url.c_str());
    // A request that is not HTTP may have no headers, and is then loaded without them.
    if (SoupMessageHeaders* headers = LV_WEBKIT(webkit_uri_request_get_http_headers)(r)) {
        for (const auto& [name, value] : request.headers.fields()) LV_WEBKIT(soup_message_headers_replace)(headers, name.c_str(), value.c_str());
        // After the request's own fields, so this replaces a Cache-Control given among them.
        if (request.cachePolicy == URLRequestCachePolicy::ReloadIgnoringLocalCacheData)
            LV_WEBKIT(soup_message_headers_replace)(headers, "Cache-Control", "no-cache");
    }
    LV_WEBKIT(webkit_web_view_load_request)(view_, r);
    g_object_unref(r);
    startTimeout(request.timeoutInterval);
}

void WKWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    if (!view_) return failWithoutDisplay();
    LV_WEBKIT(webkit_web_view_load_html)(view_, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void WKWebView::reload() {
    if (!view_) return failWithoutDisplay();
    LV_WEBKIT(webkit_web_view_reload)(view_);
}

void WKWebView::stopLoading() {
    if (view_) LV_WEBKIT(webkit_web_view_stop_loading)(view_);
}

void WKWebView::goBack() {
    if (view_) LV_WEBKIT(webkit_web_view_go_back)(view_);
}

void WKWebView::goForward() {
    if (view_) LV_WEBKIT(webkit_web_view_go_forward)(view_);
}

bool WKWebView::canGoBack() const { return view_ && LV_WEBKIT(webkit_web_view_can_go_back)(view_); }
bool WKWebView::canGoForward() const { return view_ && LV_WEBKIT(webkit_web_view_can_go_forward)(view_); }

// Runs the script in the page's main world. The completion is called later on the main loop, with
// a value or an error, and is dropped uncalled if the view is destroyed first.
void WKWebView::evaluateJavaScript(const std::string& script, EvaluationHandler completion) {
    if (!view_) {
        if (completion) RunLoop::main().post([completion] { completion(Value(), noDisplayError()); });
        return;
    }
    // WebKit's callback is a plain function pointer and can capture nothing, so its state travels
    // on the heap and is taken over by a unique_ptr, which frees it on every path.
    struct Call {
        std::weak_ptr<bool> alive;
        EvaluationHandler completion;
    };
    auto* call = new Call{alive_, std::move(completion)};
    LV_WEBKIT(webkit_web_view_evaluate_javascript)(
        view_, script.c_str(), gssize(script.size()), nullptr, nullptr, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            // The finish call comes before the alive test, as it collects the result or error to
            // be freed. It uses source, not view_, because this object may be gone.
            JSCValue* value = LV_WEBKIT(webkit_web_view_evaluate_javascript_finish)(LV_WEBKIT_CAST(source, WebKitWebView, webkit_web_view_get_type), result, &error);
            auto alive = call->alive.lock();
            if (!alive || !*alive || !call->completion) {
                if (value) g_object_unref(value);
                if (error) g_error_free(error);
                return;
            }
            // No value means failure of whatever kind; each is reported under the same code, with
            // WebKit's message when there is one.
            if (!value) {
                Error e{WKErrorDomain, WKErrorCode::JavaScriptExceptionOccurred,
                        error && error->message ? error->message : "A JavaScript exception occurred"};
                if (error) g_error_free(error);
                call->completion(Value(), e);
                return;
            }
            Value v = jsonValue(value);
            g_object_unref(value);
            call->completion(v, std::nullopt);
        },
        call);
}

// Returns an id for removeObserver. Ids count up from 1 and are not reused, so 0 can stand for no
// observer. Several observers may share a key path.
unsigned long WKWebView::addObserver(const std::string& keyPath, Observer observer) {
    unsigned long id = nextObserver_++;
    observers_.emplace(keyPath, std::make_pair(id, std::move(observer)));
    return id;
}

void WKWebView::removeObserver(unsigned long id) {
    // The map is keyed by path and not by id, hence the search through it. It must return right
    // after the erase, which invalidates the iterator.
    for (auto it = observers_.begin(); it != observers_.end(); ++it)
        if (it->second.first == id) {
            observers_.erase(it);
            return;
        }
}

void WKWebView::notify(const std::string& keyPath, const Value& oldValue, const Value& newValue) {
    // Copied first, so an observer may add or remove observers, or even destroy the view, while
    // the calls run. One removed during the round is still called in that round.
    std::vector<Observer> calls;
    auto range = observers_.equal_range(keyPath);
    for (auto it = range.first; it != range.second; ++it) calls.push_back(it->second.second);
    for (auto& c : calls) c(oldValue, newValue);
}

void WKWebView::setValue(const std::string& keyPath, std::string& field, const std::string& value) {
    if (field == value) return;
    auto asValue = [&](const std::string& s) { return keyPath == "URL" && s.empty() ? Value() : Value(s); };
    Value old = asValue(field);
    // Stored before the observers run, so title() and URL() already give the new value inside
    // them.
    field = value;
    notify(keyPath, old, asValue(value));
}

void WKWebView::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    // The two values differ here, so the old one is simply the opposite of the new.
    notify("loading", Value(!loading), Value(loading));
}

// Asks the page whether it is scrolled to the top and passes that to the scroll view: an offset of
// 0 gives true, 120 gives false. On an error the last known state is kept.
void WKWebView::refreshAtTop() {
    if (!view_) return;
    std::weak_ptr<bool> alive = alive_;
    evaluateJavaScript("window.scrollY <= 0", [this, alive](const Value& v, const std::optional<Error>& e) {
        auto a = alive.lock();
        if (!a || !*a || e) return;
        if (v.isBool()) scrollView_->setAtTop(v.asBool());
    });
}

void WKWebView::resourceFinished(WebKitWebResource* resource) {
    // Tested again because the observer may have been cleared since the resource started.
    if (!resourceObserver_) return;
    WebKitURIResponse* response = LV_WEBKIT(webkit_web_resource_get_response)(resource);
    // A resource that got no response, as after a failed connection, is not reported, nor is one
    // without an address.
    if (!response) return;
    const char* uri = LV_WEBKIT(webkit_uri_response_get_uri)(response);
    const char* mime = LV_WEBKIT(webkit_uri_response_get_mime_type)(response);
    if (uri && *uri) resourceObserver_(uri, mime ? mime : "");
}

// Pictures the visible part of the page. On failure the completion gets an empty image and the
// stored snapshot stays; if the view is destroyed first, the completion is not called.
void WKWebView::takeSnapshot(std::function<void(const UIImage&)> completion) {
    if (!view_) {
        if (completion) RunLoop::main().post([completion] { completion(UIImage()); });
        return;
    }
    struct Call {
        std::weak_ptr<bool> alive;
        WKWebView* view;
        std::function<void(const UIImage&)> completion;
    };
    auto* call = new Call{alive_, this, std::move(completion)};
    LV_WEBKIT(webkit_web_view_get_snapshot)(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            GdkTexture* texture = LV_WEBKIT(webkit_web_view_get_snapshot_finish)(LV_WEBKIT_CAST(source, WebKitWebView, webkit_web_view_get_type), result, &error);
            auto alive = call->alive.lock();
            UIImage image;
            if (texture) {
                int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
                if (auto bitmap = Bitmap::create(w, h)) {
                    // GDK's default memory layout is cairo's premultiplied ARGB32.
                    gdk_texture_download(texture, bitmap->data(), bitmap->stride());
                    // The image's scale is texture pixels per unit of view width: 800 pixels for a
                    // view 400 wide give 2. A view that is gone or has no width gives 1, which
                    // avoids a division by zero.
                    double width = alive && *alive ? call->view->bounds().width() : 0;
                    image = UIImage::imageWithBitmap(std::move(*bitmap), width > 0 ? w / width : 1);
                }
                g_object_unref(texture);
            } else if (error) {
                Log::debug("WKWebView", "no snapshot: %s", error->message);
            }
            if (error) g_error_free(error);
            if (!alive || !*alive) return;
            // Stored before the completion runs, so lastSnapshot() already agrees with what it is
            // given.
            if (image) call->view->snapshot_ = image;
            if (call->completion) call->completion(image);
        },
        call);
}

void WKWebView::layoutSubviews() {
    scrollView_->setFrame(bounds());
    // The refresh control follows the view's width and keeps its own origin and height.
    if (UIControl* rc = scrollView_->refreshControl()) {
        CGRect f = rc->frame();
        rc->setFrame({f.origin, {bounds().width(), f.height()}});
    }
}

// The bounds less the safe area. With bounds of 400 by 800 at the origin and insets of 44 above
// and 34 below, the page gets 400 by 722 starting at y 44. Insets larger than the view give a size
// of 0, not a negative one.
CGRect WKWebView::hostedWidgetRect() {
    CGRect b = bounds();
    UIEdgeInsets safe = safeAreaInsets();
    double w = std::max(0.0, b.width() - safe.left - safe.right), h = std::max(0.0, b.height() - safe.top - safe.bottom);
    return {{b.minX() + safe.left, b.minY() + safe.top}, {w, h}};
}

void WKWebView::drawRect(cairo_t* cr, CGRect rect) {
    (void)rect;
    CGRect b = hostedWidgetRect();
    // The hole is right only when drawing to the window with the widget placed in it. A render to
    // a picture, or a widget without a parent yet, gets the snapshot below.
    if (UIHostedWidget::isDrawingOnScreen() && view_ && gtk_widget_get_parent(GTK_WIDGET(view_))) {
        // The page widget lies below the drawing: open a hole onto it.
        cairo_save(cr);
        // CLEAR makes the pixels fully transparent where a normal fill would paint over them. The
        // save and restore keep this operator from leaking into later drawing.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, b.minX(), b.minY(), b.width(), b.height());
        cairo_fill(cr);
        cairo_restore(cr);
        return;
    }
    if (snapshot_) drawImageInRect(cr, snapshot_, b);
}

} // namespace lv
