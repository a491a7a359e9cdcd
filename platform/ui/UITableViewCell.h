#pragma once
// A table row: a content view holding an image view, a text label and (by
// style) a detail label, an accessory (type or view) at the right, selected
// and highlighted looks, the editing check circle and a separator line at
// the bottom. Subclasses may override layoutSubviews and call this one first.
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

namespace lv {

enum class UITableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class UITableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2,
                                          Checkmark = 3, DetailButton = 4 };
enum class UITableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };

class UITableViewCell : public UIView {
public:
    explicit UITableViewCell(UITableViewCellStyle style = UITableViewCellStyle::Default,
                             std::string reuseIdentifier = {});
    std::string className() const override { return "UITableViewCell"; }

    UITableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }

    UIView& contentView() { return *contentView_; }
    UIImageView& imageView() { return *imageView_; }
    UILabel& textLabel() { return *textLabel_; }
    // Null for the default style.
    UILabel* detailTextLabel() { return detailTextLabel_.get(); }

    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType t);
    UIView* accessoryView() const { return accessoryView_.get(); }
    void setAccessoryView(std::shared_ptr<UIView> view);
    UITableViewCellSelectionStyle selectionStyle = UITableViewCellSelectionStyle::Default;
    std::shared_ptr<UIView> selectedBackgroundView;
    UIEdgeInsets separatorInset{0, 16, 0, 0};

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    // Editing with several rows selectable: the check circle shows.
    bool showsSelectionControl = false;
    // Whether the table draws this row's separator.
    bool separatorHidden = false;

    // Called when the table hands the cell out again from its reuse queue.
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    void drawRect(cairo_t* cr, CGRect rect) override;
    void inspectorState(std::vector<std::string>& out) const override;

    // Width the accessory takes at the right edge.
    double accessoryWidth() const;

private:
    void drawAccessory(cairo_t* cr, CGRect b);
    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UILabel> detailTextLabel_;
    std::shared_ptr<UIView> accessoryView_;
    std::shared_ptr<UIView> separator_;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryType::None;
    bool selected_ = false, highlighted_ = false, editing_ = false;
};

using UITableViewCellRef = std::shared_ptr<UITableViewCell>;

} // namespace lv
