/*
 * Answers a drop session from its local drag session; without one there are no items and the
 * location is a default point.
 */
#include "platform/ui/UIDragDrop.h"

#include "platform/ui/UIView.h"

namespace lv {

CGPoint UIDragSession::locationInView(const UIView* view) const {
    return view ? view->convertPointFromWindow(windowLocation) : windowLocation;
}

const std::vector<UIDragItemRef>& UIDropSession::items() const {
    // Static, so that the returned reference outlives the call.
    static const std::vector<UIDragItemRef> none;
    return local_ ? local_->items : none;
}

CGPoint UIDropSession::locationInView(const UIView* view) const {
    return local_ ? local_->locationInView(view) : CGPoint{};
}

} // namespace lv
