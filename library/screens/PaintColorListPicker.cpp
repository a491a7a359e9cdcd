/*
 * Fills a table from a list of named colours that the constructor copies, and hands the chosen one
 * to the delegate. A tap runs chooseRow, which reports the colour and then goes through done, the
 * same exit the Done button takes. The picker does not close itself; it only tells the delegate
 * that it has finished.
 */
#include "library/screens/PaintColorListPicker.h"

#include "platform/foundation/Bundle.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UITableViewCell.h"

using namespace lv;

const std::vector<PaintColorListPicker::NamedColor>& PaintColorListPicker::colorsOfScheme(int) {
    static const std::vector<NamedColor> basic = {
        {"Black", {0, 0, 0, 1}},           {"Dark Gray", {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}},
        {"Gray", {0.5, 0.5, 0.5, 1}},      {"Light Gray", {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}},
        {"White", {1, 1, 1, 1}},           {"Red", {1, 0, 0, 1}},
        {"Orange", {1, 0.5, 0, 1}},        {"Yellow", {1, 1, 0, 1}},
        {"Green", {0, 1, 0, 1}},           {"Cyan", {0, 1, 1, 1}},
        {"Blue", {0, 0, 1, 1}},            {"Purple", {0.5, 0, 0.5, 1}},
        {"Magenta", {1, 0, 1, 1}},         {"Brown", {0.6, 0.4, 0.2, 1}},
        {"Navy", {0, 0, 0.5, 1}},          {"Olive", {0.5, 0.5, 0, 1}},
        {"Teal", {0, 0.5, 0.5, 1}},        {"Maroon", {0.5, 0, 0, 1}},
        {"Pink", {1, 0.75, 0.8, 1}},       {"Sky Blue", {0.53, 0.81, 0.92, 1}},
    };
    return basic;
}

PaintColorListPicker::PaintColorListPicker(int scheme, std::string headerTitle)
    : colors_(colorsOfScheme(scheme)), headerTitle_(std::move(headerTitle)) {}

void PaintColorListPicker::viewDidLoad() {
    UITableViewController::viewDidLoad();
    setTitle(NSLocalizedString("Colors"));
    navigationItem()->setRightBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Done, [this](UIBarButtonItem&) { done(); }));
}

UITableViewCellRef PaintColorListPicker::tableViewCellForRowAtIndexPath(UITableView&, NSIndexPath ip) {
    auto cell = std::make_shared<UITableViewCell>();
    // A row outside the list gets a blank cell. The size is cast to long so that a negative row is
    // not compared as a huge unsigned number.
    if (ip.row < 0 || ip.row >= long(colors_.size())) return cell;
    const NamedColor& c = colors_[std::size_t(ip.row)];
    cell->textLabel().setText(c.name);
    // At scale 2 the 28 x 28 point swatch is 56 x 56 pixels. Without a context the row still shows
    // its name.
    if (auto ctx = GraphicsContext::imageContext({28, 28}, false, 2)) {
        ctx->fillRect({{2, 2}, {24, 24}}, c.color);
        ctx->strokeRect({{2, 2}, {24, 24}}, 1, UIColor::grayColor());
        cell->imageView().setImage(std::move(*ctx).takeImage());
    }
    cell->setAccessibilityIdentifier("Color " + c.name);
    return cell;
}

void PaintColorListPicker::chooseRow(long row) {
    if (row < 0 || row >= long(colors_.size())) return;
    // The delegate may drop its last reference to the picker during the call, and done() still
    // needs the object afterwards. This requires a picker owned by a shared_ptr.
    auto keep = shared_from_this();
    if (delegate) delegate->colorListPickerDidChooseColor(*this, colors_[std::size_t(row)].color);
    done();
}

void PaintColorListPicker::done() {
    auto keep = shared_from_this();
    if (delegate) delegate->colorListPickerDidComplete(*this);
}
