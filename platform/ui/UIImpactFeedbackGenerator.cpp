/*
 * Keeps the styles of fired impacts in one record shared by all generators, which the static
 * methods read back and empty.
 */
#include "platform/ui/UIImpactFeedbackGenerator.h"

#include "platform/foundation/CallRecord.h"

namespace lv {

namespace {
CallRecord<UIImpactFeedbackStyle>& fired() {
    static CallRecord<UIImpactFeedbackStyle> record;
    return record;
}
} // namespace

void UIImpactFeedbackGenerator::impactOccurred() { fired().add(style_); }

std::vector<UIImpactFeedbackStyle> UIImpactFeedbackGenerator::firedImpacts() { return fired().entries(); }

void UIImpactFeedbackGenerator::clearFiredImpacts() { fired().clear(); }

} // namespace lv
