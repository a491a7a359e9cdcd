#pragma once
// Drag and drop inside the application: drag items (an empty item provider
// and a local object), the session a drag makes, and what a table's drop
// delegate proposes and performs. A drag started in this application is its
// own drop session's local drag session.
//
// Main thread only.
#include <any>
#include <memory>
#include <optional>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/ui/NSIndexPath.h"

namespace lv {

class UIView;

// What an item carries to another application; ours carry nothing.
struct NSItemProvider {};

class UIDragItem {
public:
    explicit UIDragItem(NSItemProvider provider = {}) : itemProvider(provider) {}
    NSItemProvider itemProvider;
    std::any localObject;
};

using UIDragItemRef = std::shared_ptr<UIDragItem>;

class UIDragSession {
public:
    std::vector<UIDragItemRef> items;
    std::any localContext;
    // In `view`'s coordinates.
    CGPoint locationInView(const UIView* view) const;
    CGPoint windowLocation;
};

class UIDropSession {
public:
    explicit UIDropSession(UIDragSession* local) : local_(local) {}
    // The drag when it started in this application, else null.
    UIDragSession* localDragSession() const { return local_; }
    const std::vector<UIDragItemRef>& items() const;
    CGPoint locationInView(const UIView* view) const;

private:
    UIDragSession* local_;
};

enum class UIDropOperation { Cancel = 0, Forbidden = 1, Copy = 2, Move = 3 };
enum class UITableViewDropIntent { Unspecified = 0, InsertAtDestinationIndexPath = 1,
                                   InsertIntoDestinationIndexPath = 2, Automatic = 3 };

struct UITableViewDropProposal {
    UIDropOperation operation = UIDropOperation::Cancel;
    UITableViewDropIntent intent = UITableViewDropIntent::Unspecified;
    static UITableViewDropProposal initWithDropOperation(UIDropOperation op,
                                                         UITableViewDropIntent intent = UITableViewDropIntent::Unspecified) {
        return {op, intent};
    }
};

struct UITableViewDropItem {
    UIDragItemRef dragItem;
    // The row it was dragged from, when it came from this table.
    std::optional<NSIndexPath> sourceIndexPath;
};

struct UITableViewDropCoordinator {
    std::vector<UITableViewDropItem> items;
    std::optional<NSIndexPath> destinationIndexPath;
    UITableViewDropProposal proposal;
    UIDropSession* session = nullptr;
};

} // namespace lv
