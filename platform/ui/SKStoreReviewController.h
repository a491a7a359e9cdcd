#pragma once
// The store's review prompt. There is no store here: a request is logged and
// recorded (tests read the count). Main thread only.
namespace lv {

class UIWindowScene;

class SKStoreReviewController {
public:
    static void requestReviewInScene(UIWindowScene* scene);
    static int requestCount();
    static void resetRequestCount();
};

} // namespace lv
