#pragma once
#include <string>

#include "platform/ui/UIView.h"

namespace lv {

enum class StatusBarNoticeStyle { Default, Success, Warning, Error };

// A one-line notice over the status bar area (warning and error colours),
// gone after its time.
class StatusBarNotice {
public:
    static void show(const std::string& message, StatusBarNoticeStyle style, double duration);
    static void dismiss();
    static bool isShowing();
    static std::string currentMessage();
    static UIView* noticeView();
};

} // namespace lv
