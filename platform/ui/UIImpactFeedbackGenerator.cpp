#include "platform/ui/UIImpactFeedbackGenerator.h"

#include <mutex>

namespace lv {

namespace {
std::mutex g_mutex;
std::vector<UIImpactFeedbackStyle>& fired() {
    static std::vector<UIImpactFeedbackStyle> v;
    return v;
}
} // namespace

void UIImpactFeedbackGenerator::impactOccurred() {
    std::lock_guard lock(g_mutex);
    fired().push_back(style_);
}

std::vector<UIImpactFeedbackStyle> UIImpactFeedbackGenerator::firedImpacts() {
    std::lock_guard lock(g_mutex);
    return fired();
}

void UIImpactFeedbackGenerator::clearFiredImpacts() {
    std::lock_guard lock(g_mutex);
    fired().clear();
}

} // namespace lv
