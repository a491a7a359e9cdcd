#pragma once
// A web page on WebKitGTK 6.0, as a view of the tree: loads (a request with
// its cache policy and time-out, HTML with a base URL), reload, stop, back
// and forward; title, URL and loading observed with old and new values;
// scripts evaluated with their results as our values; the navigation and UI
// delegates; a scroll view whose refresh control fires on a pull at the
// page's top.
//
// With a display the page is a real WebKit widget, placed by the window
// host at this view's frame inside its safe area (as the platform's web view
// insets its content by it, bars laid over the view cover none of the page);
// a render of the tree (a picture) draws the page's last snapshot there. Without a display every navigation fails with an
// error saying so, and scripts answer the same error.
//
// Delegates are held weakly, as UIKit holds them. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/Error.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/UIView.h"
#include "platform/ui/host/UIHostedWidget.h"
#include "platform/web/WKNavigationDelegate.h"
#include "platform/web/WKScrollView.h"
#include "platform/web/WKUIDelegate.h"
#include "platform/web/WKWebViewConfiguration.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GCancellable GCancellable;
typedef struct _WebKitWebResource WebKitWebResource;

namespace lv {

class WKWebView : public UIView, public UIHostedWidget {
public:
    explicit WKWebView(CGRect frame = {}, std::shared_ptr<WKWebViewConfiguration> configuration = nullptr);
    ~WKWebView() override;
    std::string className() const override { return "WKWebView"; }

    // Whether pages can be shown (a display GTK can open).
    static bool hasDisplay();

    std::shared_ptr<WKWebViewConfiguration> configuration() const { return configuration_; }
    // Held weakly: null once the delegate is gone.
    Weak<WKNavigationDelegate> navigationDelegate;
    Weak<WKUIDelegate> UIDelegate;

    void loadRequest(const URLRequest& request);
    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void reload();
    void stopLoading();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;

    const std::string& title() const { return title_; }
    const std::string& URL() const { return url_; }
    bool isLoading() const { return loading_; }

    using EvaluationHandler = std::function<void(const Value& result, const std::optional<Error>& error)>;
    // The result arrives on the main loop: JSON-like values as ours, an
    // undefined result as null, an exception as an error.
    void evaluateJavaScript(const std::string& script, EvaluationHandler completion = {});

    // Key paths "title", "URL" and "loading"; called when the value changes.
    using Observer = std::function<void(const Value& oldValue, const Value& newValue)>;
    unsigned long addObserver(const std::string& keyPath, Observer observer);
    void removeObserver(unsigned long id);

    WKScrollView& scrollView() { return *scrollView_; }

    // Every resource the page loads (its documents, their subresources in
    // every frame, its scripts' requests), told with the address and MIME
    // type of its response as it finishes. (WebKit keeps no body of a
    // script's request for us to read.)
    using ResourceObserver = std::function<void(const std::string& url, const std::string& mimeType)>;
    void setResourceObserver(ResourceObserver observer) { resourceObserver_ = std::move(observer); }

    // The page as shown now; also taken after each finished navigation.
    void takeSnapshot(std::function<void(const UIImage&)> completion);
    const UIImage& lastSnapshot() const { return snapshot_; }

    GtkWidget* hostedWidget() const override;
    UIView& hostedView() override { return *this; }
    CGRect hostedWidgetRect() override;
    WebKitWebView* webKitView() const { return view_; }

    void layoutSubviews() override;
    void drawRect(cairo_t* cr, CGRect rect) override;
    std::string inspectorText() const override { return url_; }

private:
    struct Signals;
    friend struct Signals;
    void createView();
    void failWithoutDisplay();
    void setValue(const std::string& keyPath, std::string& field, const std::string& value);
    void setLoading(bool loading);
    void notify(const std::string& keyPath, const Value& oldValue, const Value& newValue);
    void startTimeout(double seconds);
    void refreshAtTop();
    void resourceFinished(WebKitWebResource* resource);

    std::shared_ptr<WKWebViewConfiguration> configuration_;
    std::shared_ptr<WKScrollView> scrollView_;
    WebKitWebView* view_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::string title_, url_;
    bool loading_ = false;
    bool failed_ = false;
    bool timedOut_ = false;
    unsigned long timeoutTimer_ = 0;
    std::multimap<std::string, std::pair<unsigned long, Observer>> observers_;
    unsigned long nextObserver_ = 1;
    UIImage snapshot_;
    ResourceObserver resourceObserver_;
};

} // namespace lv
