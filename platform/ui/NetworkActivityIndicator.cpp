/*
 * Keeps the last value set and a count of calls.
 */
#include "platform/ui/NetworkActivityIndicator.h"

#include <atomic>

namespace lv {
namespace {
std::atomic<bool> visible_{false};
std::atomic<int> changes_{0};
}

void NetworkActivityIndicator::setVisible(bool visible) {
    visible_ = visible;
    // Counts repeats too: setting true twice adds two.
    ++changes_;
}

bool NetworkActivityIndicator::isVisible() { return visible_; }

int NetworkActivityIndicator::changes() { return changes_; }

} // namespace lv
