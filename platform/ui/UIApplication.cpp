/*
 * Keeps one process-wide application object and routes launch, state changes, touches, memory
 * warnings and rotation through it. UIApplicationMain installs the object and its delegate before
 * the launch callback, then brings the state to Active and runs the main loop. In a state change
 * the delegate hears each step first, then notification observers, and the scenes get the final
 * state once the steps are over. The key window is looked up by scanning the scenes, and both
 * touches without a window and orientation requests depend on it.
 */
#include "platform/ui/UIApplication.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIViewController.h"

namespace lv {

namespace {
// Never destroyed: windows and views outliving main() must not reach
// other singletons already gone.
UIApplication*& instance() {
    static UIApplication* app = new UIApplication;
    // Returned as a reference to the pointer, so setSharedApplication can put another object in
    // its place.
    return app;
}
} // namespace

UIApplication& UIApplication::sharedApplication() { return *instance(); }

// Only the scenes carry over; delegate, state and background tasks stay with the old object, so
// UIApplicationMain calls this before setDelegate.
void UIApplication::setSharedApplication(std::unique_ptr<UIApplication> app) {
    if (!app) return;
    // The scenes move to the new object; the old one is kept (it may still be referenced).
    app->scenes_ = std::move(instance()->scenes_);
    // Must follow the move above, which still needs instance() to give the old object.
    instance() = app.release();
}

UIWindowScene& UIApplication::connectScene() {
    // Scenes are held by pointer, so the returned reference survives growth of the vector; it ends
    // with disconnectAllScenes.
    scenes_.push_back(std::make_unique<UIWindowScene>());
    return *scenes_.back();
}

UIWindow* UIApplication::keyWindow() const {
    for (const auto& s : scenes_)
        for (const auto& w : s->windows())
            if (w->isKeyWindow()) return w.get();
    return nullptr;
}

void UIApplication::sendEvent(UIEvent* event) {
    if (!event || event->touches.empty()) return;
    // The first touch picks the window for the whole event; without one the key window gets it,
    // and with neither the event is dropped.
    UIWindow* w = event->touches.front()->window;
    if (!w) w = keyWindow();
    if (w) w->sendEvent(event);
}

void UIApplication::setApplicationState(UIApplicationState target) {
    auto& center = NotificationCenter::defaultCenter();
    // One step per pass, with Inactive between the other two: Active to Background takes two
    // passes. When the state already matches, no callback runs, but the scenes are still updated.
    while (state_ != target) {
        switch (state_) {
        case UIApplicationState::Active:
            // "Will" callbacks run before state_ changes, so applicationState() still gives the
            // old state inside them; "did" callbacks run after the change.
            if (delegate_) delegate_->applicationWillResignActive(*this);
            center.postNotificationName(UIApplicationWillResignActiveNotification);
            state_ = UIApplicationState::Inactive;
            break;
        case UIApplicationState::Inactive:
            if (target == UIApplicationState::Active) {
                state_ = UIApplicationState::Active;
                if (delegate_) delegate_->applicationDidBecomeActive(*this);
                center.postNotificationName(UIApplicationDidBecomeActiveNotification);
            } else {
                state_ = UIApplicationState::Background;
                if (delegate_) delegate_->applicationDidEnterBackground(*this);
                center.postNotificationName(UIApplicationDidEnterBackgroundNotification);
            }
            break;
        case UIApplicationState::Background:
            if (delegate_) delegate_->applicationWillEnterForeground(*this);
            center.postNotificationName(UIApplicationWillEnterForegroundNotification);
            state_ = UIApplicationState::Inactive;
            break;
        }
    }
    for (const auto& scene : scenes_)
        scene->setActivationState(state_ == UIApplicationState::Active       ? UISceneActivationState::ForegroundActive
                                  : state_ == UIApplicationState::Inactive ? UISceneActivationState::ForegroundInactive
                                                                           : UISceneActivationState::Background);
}

void UIApplication::didReceiveMemoryWarning() {
    if (delegate_) delegate_->applicationDidReceiveMemoryWarning(*this);
    NotificationCenter::defaultCenter().postNotificationName(UIApplicationDidReceiveMemoryWarningNotification);
    for (const auto& s : scenes_)
        for (const auto& w : s->windows())
            if (UIViewController* root = w->rootViewController())
                root->forEachControllerInTree([](UIViewController& c) { c.didReceiveMemoryWarning(); });
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    // Numbers start at 1, which keeps the first one apart from UIBackgroundTaskInvalid (0).
    UIBackgroundTaskIdentifier id = nextTask_++;
    tasks_[id] = std::move(handler);
    return id;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier task) { tasks_.erase(task); }

void UIApplication::expireBackgroundTasks() {
    // Iterates over a copy because a handler may call endBackgroundTask, which erases from tasks_.
    // Running a handler does not end its task.
    auto tasks = tasks_;
    for (auto& [id, handler] : tasks)
        if (handler) handler();
}

bool UIApplication::requestInterfaceOrientation(UIInterfaceOrientation o) {
    UIWindow* w = keyWindow();
    if (!w || !w->windowScene()) return false;
    UIInterfaceOrientation from = w->windowScene()->interfaceOrientation();
    // Already being in the wanted orientation counts as success, whatever the controller supports.
    if (from == o) return true;
    UIViewController* top = w->topViewController();
    if (top) {
        // One bit per orientation value: value 3 gives 1 << 3 = 8. Without a top controller
        // nothing objects and the turn goes ahead.
        unsigned mask = 1u << unsigned(o);
        if (!top->shouldAutorotate() || !(top->supportedInterfaceOrientations() & mask)) return false;
    }
    rotateInterface(*w, o);
    return true;
}

void UIApplication::rotateInterface(UIWindow& w, UIInterfaceOrientation o) {
    if (!w.windowScene()) return;
    UIInterfaceOrientation from = w.windowScene()->interfaceOrientation();
    if (from == o) return;
    // Weak references, since a controller may be gone before the rotation ends.
    std::vector<std::weak_ptr<UIViewController>> told;
    ScreenModel::setOrientation(o);
    // The block fills `told` by reference and the schedule call below copies it, so the block has
    // to run before animateWithDuration returns.
    UIView::animateWithDuration(kRotationDuration, [&] {
        w.layoutIfNeeded();
        UIViewController* root = w.rootViewController();
        if (!root) return;
        root->forEachControllerInTree([&](UIViewController& c) {
            told.push_back(c.weak_from_this());
            c.willAnimateRotationToInterfaceOrientation(o, kRotationDuration);
        });
        // What the controllers changed is laid out in the same animation.
        w.layoutIfNeeded();
    });
    // Only controllers told at the start hear the end, 0.4 seconds later; one added meanwhile does
    // not.
    RunLoop::main().schedule(seconds(kRotationDuration), [told, from] {
        for (const auto& weak : told)
            if (auto c = weak.lock()) c->didRotateFromInterfaceOrientation(from);
    });
}

int UIApplicationMain(std::unique_ptr<UIApplication> app, UIApplicationDelegate& delegate, bool runLoop) {
    if (app) UIApplication::setSharedApplication(std::move(app));
    UIApplication& shared = UIApplication::sharedApplication();
    shared.setDelegate(&delegate);
    if (shared.connectedScenes().empty()) ScreenModel::apply(ScreenModel::current());
    delegate.didFinishLaunchingWithOptions(shared);
    if (delegate.window) delegate.window->makeKeyAndVisible();
    // A new application object starts Inactive, so this is normally a single step that sends
    // didBecomeActive without willEnterForeground.
    shared.setApplicationState(UIApplicationState::Active);
    if (runLoop) RunLoop::main().run();
    return 0;
}

} // namespace lv
