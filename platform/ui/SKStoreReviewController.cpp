/*
 * Counts review requests in an atomic and logs them; the scene pointer is only tested for null, to
 * word the message, and is never dereferenced.
 */
#include "platform/ui/SKStoreReviewController.h"

#include <atomic>

#include "platform/foundation/Log.h"

namespace lv {

namespace {
std::atomic<int> requests{0};
}

void SKStoreReviewController::requestReviewInScene(UIWindowScene* scene) {
    ++requests;
    Log::info("review", "review prompt requested%s: there is no store to show it", scene ? "" : " without a scene");
}

int SKStoreReviewController::requestCount() { return requests; }

void SKStoreReviewController::resetRequestCount() { requests = 0; }

} // namespace lv
