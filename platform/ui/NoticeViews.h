#pragma once
// What the notices share: their view class (named for the inspector), the
// slide in from the top and out again after a time, and their text label.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/UILabel.h"

namespace lv::notice {

// A notice passes over other screens' buttons for a few seconds and has no
// action of its own: it takes no taps, they reach what is under it.
class NoticeView final : public UIView {
public:
    explicit NoticeView(std::string cls) : cls_(std::move(cls)) { setUserInteractionEnabled(false); }
    std::string className() const override { return cls_; }

private:
    std::string cls_;
};

// Slides `view` down into place, and up and away after `duration` seconds
// (timers grouped under `target`); `gone` runs when it left.
void slideInAndOut(const std::shared_ptr<UIView>& view, double duration, const void* target, std::function<void()> gone);
std::shared_ptr<UILabel> textLabel(const std::string& text, UIColor color, double size);

} // namespace lv::notice
