#pragma once
// Impact haptics. There is no actuator here: each impact is recorded, so
// tests read back which impacts fired. Thread-safe.
#include <vector>

namespace lv {

enum class UIImpactFeedbackStyle { Light = 0, Medium = 1, Heavy = 2 };

class UIImpactFeedbackGenerator {
public:
    explicit UIImpactFeedbackGenerator(UIImpactFeedbackStyle style) : style_(style) {}
    void prepare() { prepared_ = true; }
    void impactOccurred();
    bool isPrepared() const { return prepared_; }

    static std::vector<UIImpactFeedbackStyle> firedImpacts();
    static void clearFiredImpacts();

private:
    UIImpactFeedbackStyle style_;
    bool prepared_ = false;
};

} // namespace lv
