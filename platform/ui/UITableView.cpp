/*
 * Shows a data source's rows while keeping cells just for those in view. ensureModel reads the
 * counts into sections_ with estimated row heights; computePositions stacks them into tops and
 * measures the rows in view; layoutVisible recycles cells that left and makes those that came.
 * reloadData discards the model, while row updates edit it in place and re-key visible_ and
 * selected_, falling back to a reload when the counts disagree. Tops go stale when a height or
 * count changes, so computePositions must run again before they are read.
 */
#include "platform/ui/UITableView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/ui/ImageDrawing.h"
#include "platform/ui/IndexPathUpdates.h"
#include "platform/ui/TableRowDrag.h"
#include "platform/ui/TableRowSwipe.h"
#include "platform/ui/UIPanGestureRecognizer.h"
#include "platform/ui/UITapGestureRecognizer.h"

namespace lv {

namespace {
constexpr double kPlainTitleHeight = 28;
constexpr double kGroupedTitleHeight = 38;
constexpr double kGroupedSpacing = 18;
constexpr double kIndexWidth = 16;

// Edges that merely touch do not meet: a row from 0 to 44 is out of view once the rect starts at
// 44. A zero height never meets, so an empty header gets no view.
bool intersects(double top, double height, const CGRect& r) {
    return height > 0 && top < r.maxY() && top + height > r.minY();
}

// The view a title header or footer shows when the delegate gives none.
std::shared_ptr<UIView> titleView(const std::string& title, bool header, UITableViewStyle style) {
    auto v = std::make_shared<UIView>();
    auto label = std::make_shared<UILabel>();
    if (style == UITableViewStyle::Plain) {
        v->setBackgroundColor(UIColor::dynamic({0.97, 0.97, 0.97, 1}, {0.11, 0.11, 0.12, 1}));
        label->setFont(UIFont::boldSystemFontOfSize(15));
    } else {
        label->setFont(UIFont::systemFontOfSize(13));
        label->setTextColor(UIColor::secondaryLabelColor());
    }
    label->setText(header && style == UITableViewStyle::Grouped ? title : title);
    label->setTag(1);
    v->addSubview(label);
    // The observer is stored in the view itself, so it captures raw pointers; a shared pointer to
    // the view would form a cycle and keep it alive. The label lives as the view's subview.
    v->layoutObserver = [raw = v.get(), lp = label.get()](bool after) {
        if (!after) return;
        CGRect b = raw->bounds();
        lp->setFrame({{16, 0}, {std::max(0.0, b.width() - 32), b.height()}});
    };
    return v;
}
} // namespace

UITableView::UITableView(UITableViewStyle style) : UITableView(CGRect{}, style) {}

UITableView::UITableView(CGRect frame, UITableViewStyle style) : UIScrollView(frame), style_(style) { commonInit(); }

void UITableView::commonInit() {
    alwaysBounceVertical = true;
    setBackgroundColor(style_ == UITableViewStyle::Grouped
                           ? UIColor::dynamic({0.95, 0.95, 0.97, 1}, {0, 0, 0, 1})
                           : UIColor::systemBackgroundColor());
    longPress_ = std::make_shared<UILongPressGestureRecognizer>();
    longPress_->addTarget(this, [this](UIGestureRecognizer& g) { handleLongPress(g); });
    longPress_->delegate = recognizerDelegate();
    addGestureRecognizer(longPress_);
    multiSelectPan_ = std::make_shared<UIPanGestureRecognizer>();
    // Asks for exactly two fingers, so a one-finger drag does not start a multiple selection.
    multiSelectPan_->minimumNumberOfTouches = 2;
    multiSelectPan_->maximumNumberOfTouches = 2;
    multiSelectPan_->addTarget(this, [this](UIGestureRecognizer& g) { handleMultiSelect(g); });
    multiSelectPan_->delegate = recognizerDelegate();
    addGestureRecognizer(multiSelectPan_);
    // Both helpers must exist before the first layout or reloadData, which use swipe_ without a
    // null check.
    swipe_ = std::make_unique<TableRowSwipe>(*this);
    drag_ = std::make_unique<TableRowDrag>(*this);
}

UITableView::~UITableView() = default;

void UITableView::setDataSource(UITableViewDataSource* d) {
    dataSource_ = d;
    reloadData();
}

void UITableView::setDelegate(UITableViewDelegate* d) {
    tableDelegate_ = d;
    UIScrollView::setDelegate(d);
    // Heights come from the delegate, so the model is read again at the next use. Unlike
    // reloadData, this keeps the cells on screen and the selection.
    modelValid_ = false;
    setNeedsLayout();
}

// The view's frame height decides where the first section starts; layout sets its origin and width
// but keeps that height, so it must be sized by whoever hands it over.
void UITableView::setTableHeaderView(std::shared_ptr<UIView> v) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(v);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    setNeedsLayout();
}

void UITableView::setTableFooterView(std::shared_ptr<UIView> v) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(v);
    if (tableFooterView_) addSubview(tableFooterView_);
    setNeedsLayout();
}

// --- Reuse ------------------------------------------------------------------

void UITableView::registerCell(const std::string& identifier, CellFactory factory) {
    factories_[identifier] = std::move(factory);
}

UITableViewCellRef UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    // While reconfigureRowsAtIndexPaths asks the data source for a row, a dequeue with the same
    // identifier hands back the cell on screen, without prepareForReuse, so it is refilled in
    // place. Another identifier falls through to the pool.
    if (reconfigureTarget_) {
        auto it = visible_.find(*reconfigureTarget_);
        if (it != visible_.end() && it->second->reuseIdentifier() == identifier) return it->second;
    }
    auto q = reuse_.find(identifier);
    // Null tells the caller to make its own cell; the overload with an index path makes one
    // instead.
    if (q == reuse_.end() || q->second.empty()) return nullptr;
    UITableViewCellRef cell = q->second.back();
    q->second.pop_back();
    cell->setSelected(false);
    cell->setHighlighted(false);
    cell->prepareForReuse();
    return cell;
}

UITableViewCellRef UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier, NSIndexPath) {
    // Tries the pool first, then the registered factory, then a default cell that carries the
    // identifier and so can be pooled later.
    if (auto cell = dequeueReusableCellWithIdentifier(identifier)) return cell;
    auto f = factories_.find(identifier);
    if (f != factories_.end() && f->second) return f->second(identifier);
    return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, identifier);
}

void UITableView::enqueue(UITableViewCellRef cell) {
    cell->removeFromSuperview();
    cell->setTransform({});
    // Cells with an identifier wait in the pool for another row. The others are held in released_
    // until the next layoutSubviews, so a cell taken out during one of its own callbacks is not
    // destroyed in the middle of it.
    if (!cell->reuseIdentifier().empty()) reuse_[cell->reuseIdentifier()].push_back(std::move(cell));
    else released_.push_back(std::move(cell));
}

void UITableView::recycle(NSIndexPath ip) {
    auto it = visible_.find(ip);
    if (it == visible_.end()) return;
    // The cell is held and its entry erased before the delegate runs, so the delegate finds no
    // cell for this row and may change visible_ without harming this method.
    UITableViewCellRef cell = it->second;
    visible_.erase(it);
    if (tableDelegate_) tableDelegate_->tableViewDidEndDisplayingCell(*this, *cell, ip);
    enqueue(std::move(cell));
}

// --- Model ------------------------------------------------------------------

double UITableView::headerHeightFor(long s) {
    // A negative answer means no preference and passes the choice on to sectionHeaderHeight, then
    // to the title. Zero is a real answer and leaves the header out.
    double h = tableDelegate_ ? tableDelegate_->tableViewHeightForHeaderInSection(*this, s) : -1;
    if (h >= 0) return h;
    if (sectionHeaderHeight >= 0) return sectionHeaderHeight;
    bool titled = dataSource_ && !dataSource_->tableViewTitleForHeaderInSection(*this, s).empty();
    if (style_ == UITableViewStyle::Plain) return titled ? kPlainTitleHeight : 0;
    // An untitled header in a grouped table still leaves a gap: 36 above the first section and 18
    // above later ones.
    return titled ? kGroupedTitleHeight : kGroupedSpacing * (s == 0 ? 2 : 1);
}

double UITableView::footerHeightFor(long s) {
    double h = tableDelegate_ ? tableDelegate_->tableViewHeightForFooterInSection(*this, s) : -1;
    if (h >= 0) return h;
    if (sectionFooterHeight >= 0) return sectionFooterHeight;
    bool titled = dataSource_ && !dataSource_->tableViewTitleForFooterInSection(*this, s).empty();
    if (style_ == UITableViewStyle::Plain) return titled ? kPlainTitleHeight : 0;
    return titled ? kGroupedTitleHeight : kGroupedSpacing;
}

void UITableView::loadSection(long s) {
    Section& sec = sections_[std::size_t(s)];
    // A negative count is read as zero. Both arrays below must keep a length equal to rows, since
    // they are indexed by row without a check.
    sec.rows = dataSource_ ? std::max(0L, dataSource_->tableViewNumberOfRowsInSection(*this, s)) : 0;
    sec.heights.assign(std::size_t(sec.rows), rowEstimate());
    sec.measured.assign(std::size_t(sec.rows), false);
}

void UITableView::ensureModel() {
    if (modelValid_) return;
    // Set before the data source is asked, so that a data source calling back into the table does
    // not start the load again.
    modelValid_ = true;
    long n = dataSource_ ? std::max(0L, dataSource_->numberOfSectionsInTableView(*this)) : 0;
    sections_.assign(std::size_t(n), {});
    for (long s = 0; s < n; ++s) loadSection(s);
    // A second loop, because a height method may ask for the row count of another section, and by
    // now the counts of all sections are loaded.
    for (long s = 0; s < n; ++s) {
        sections_[std::size_t(s)].header = headerHeightFor(s);
        sections_[std::size_t(s)].footer = footerHeightFor(s);
    }
    updateIndex();
}

// Walks the table from top to bottom, adding up heights. Given a rect, it also measures unmeasured
// rows that meet it; given null, it just stacks the heights known so far. With a table header of
// 50, a section header of 28 and rows of 44 and 60, the rows start at 78 and 122.
void UITableView::computePositions(const CGRect* visible) {
    double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    sectionTop_.assign(sections_.size(), 0);
    rowTop_.assign(sections_.size(), {});
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        Section& sec = sections_[s];
        sectionTop_[s] = y;
        y += sec.header;
        rowTop_[s].assign(std::size_t(sec.rows), 0);
        for (std::size_t r = 0; r < std::size_t(sec.rows); ++r) {
            rowTop_[s][r] = y;
            // A measured height moves the rows below before they are tested. With a rect from 0 to
            // 100 and estimates of 44, a first row measured at 80 puts the second at 80, still in
            // view; if that one measures 80 too, the third starts at 160 and keeps its estimate.
            if (visible && !sec.measured[r] && intersects(y, sec.heights[r], *visible)) {
                NSIndexPath ip{long(s), long(r)};
                double h = tableDelegate_ ? tableDelegate_->tableViewHeightForRowAtIndexPath(*this, ip) : -1;
                sec.heights[r] = h >= 0 ? h : rowHeight;
                // The delegate is not asked again for this row until a reload clears the mark.
                sec.measured[r] = true;
            }
            y += sec.heights[r];
        }
        y += sec.footer;
    }
    contentHeight_ = y + (tableFooterView_ ? tableFooterView_->frame().height() : 0);
}

// Checks against the model as it stands, so a caller must have made sure that it is loaded.
bool UITableView::validRow(NSIndexPath ip) const {
    return ip.section >= 0 && ip.section < long(sections_.size()) && ip.row >= 0 &&
           ip.row < sections_[std::size_t(ip.section)].rows;
}

long UITableView::numberOfSections() {
    ensureModel();
    return long(sections_.size());
}

long UITableView::numberOfRowsInSection(long s) {
    ensureModel();
    return s >= 0 && s < long(sections_.size()) ? sections_[std::size_t(s)].rows : 0;
}

CGRect UITableView::rectForRowAtIndexPath(NSIndexPath ip) {
    ensureModel();
    if (!validRow(ip)) return {};
    // Stacks again because heights may have changed since the last layout. A row not yet measured
    // counts with its estimate, as do unmeasured rows above it, so the rect can move once they
    // come into view.
    computePositions(nullptr);
    return {{0, rowTop_[std::size_t(ip.section)][std::size_t(ip.row)]},
            {bounds().width(), sections_[std::size_t(ip.section)].heights[std::size_t(ip.row)]}};
}

CGRect UITableView::rectForHeaderInSection(long s) {
    ensureModel();
    if (s < 0 || s >= long(sections_.size())) return {};
    computePositions(nullptr);
    return {{0, sectionTop_[std::size_t(s)]}, {bounds().width(), sections_[std::size_t(s)].header}};
}

CGRect UITableView::rectForSection(long s) {
    ensureModel();
    if (s < 0 || s >= long(sections_.size())) return {};
    computePositions(nullptr);
    const Section& sec = sections_[std::size_t(s)];
    double h = sec.header + sec.footer;
    for (double r : sec.heights) h += r;
    return {{0, sectionTop_[std::size_t(s)]}, {bounds().width(), h}};
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint p) {
    ensureModel();
    computePositions(nullptr);
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < std::size_t(sections_[s].rows); ++r) {
            double top = rowTop_[s][r], h = sections_[s].heights[r];
            // The bottom edge belongs to the next row: with rows of 44 from 0, y 44 gives row 1.
            // Points on a header, a footer or a gap find no row.
            if (p.y >= top && p.y < top + h) return NSIndexPath{long(s), long(r)};
        }
    return std::nullopt;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell* cell) const {
    for (const auto& [ip, c] : visible_)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

UITableViewCell* UITableView::cellForRowAtIndexPath(NSIndexPath ip) const {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second.get();
}

std::vector<UITableViewCell*> UITableView::visibleCells() const {
    std::vector<UITableViewCell*> out;
    // Follows the map's key order, not the order of the subviews. A dragged row is included even
    // when it has left the bounds, because layoutVisible keeps its cell.
    for (const auto& [ip, c] : visible_) out.push_back(c.get());
    return out;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() const {
    std::vector<NSIndexPath> out;
    for (const auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

UIView* UITableView::headerViewForSection(long s) const {
    auto it = headers_.find(s);
    return it == headers_.end() ? nullptr : it->second.view.get();
}

// --- Layout -----------------------------------------------------------------

void UITableView::configureCell(UITableViewCell& cell, NSIndexPath ip) {
    // Rows of a grouped table stand out from its background in the dark
    // style too (UIKit's secondary grouped background), unless the cell has
    // a colour of its own.
    if (style_ == UITableViewStyle::Grouped && cell.backgroundColor() == UIColor::systemBackgroundColor())
        cell.setBackgroundColor(UIColor::dynamic({1, 1, 1, 1}, {0.11, 0.11, 0.118, 1}));
    cell.separatorInset = separatorInset;
    cell.separatorHidden = separatorStyle == UITableViewCellSeparatorStyle::None;
    cell.showsSelectionControl = allowsMultipleSelectionDuringEditing;
    cell.setEditing(editing_);
    // selected_ holds the selection, not the cell, so a cell reused for another row takes on that
    // row's state here.
    cell.setSelected(selected_.count(ip) > 0);
}

UITableViewCellRef UITableView::makeCell(NSIndexPath ip) {
    UITableViewCellRef cell = dataSource_ ? dataSource_->tableViewCellForRowAtIndexPath(*this, ip) : nullptr;
    // Callers use the result without a null check, so a missing data source or a null answer
    // becomes a blank cell.
    if (!cell) cell = std::make_shared<UITableViewCell>();
    return cell;
}

void UITableView::placeSupplementary(std::map<long, SupplementaryView>& views, long s, bool header, CGRect frame) {
    auto it = views.find(s);
    if (it == views.end()) {
        SupplementaryView sv;
        if (tableDelegate_)
            sv.view = header ? tableDelegate_->tableViewViewForHeaderInSection(*this, s)
                             : tableDelegate_->tableViewViewForFooterInSection(*this, s);
        sv.custom = sv.view != nullptr;
        if (!sv.view && dataSource_) {
            std::string title = header ? dataSource_->tableViewTitleForHeaderInSection(*this, s)
                                       : dataSource_->tableViewTitleForFooterInSection(*this, s);
            if (!title.empty()) sv.view = titleView(title, header, style_);
        }
        // The entry is stored even when there is no view, so the delegate and data source are not
        // asked again at each layout pass. They are asked anew after the section's header or
        // footer has left the view and its entry was dropped.
        it = views.emplace(s, std::move(sv)).first;
        if (it->second.view) addSubview(it->second.view);
        if (it->second.view) it->second.view->setFrame(frame);
        if (header && it->second.view && tableDelegate_)
            tableDelegate_->tableViewWillDisplayHeaderView(*this, *it->second.view, s);
        return;
    }
    if (it->second.view) it->second.view->setFrame(frame);
}

void UITableView::layoutVisible() {
    // The origin of a scroll view's bounds is its content offset, so this rect is the visible part
    // in content coordinates and compares directly with the tops.
    CGRect vis = bounds();
    double w = vis.width();
    if (backgroundView) {
        if (backgroundView->superview() != this) insertSubview(backgroundView, 0);
        backgroundView->setFrame(vis);
    }
    if (tableHeaderView_) tableHeaderView_->setFrame({{0, 0}, {w, tableHeaderView_->frame().height()}});
    std::set<NSIndexPath> want;
    std::set<long> wantHeaders, wantFooters;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        if (intersects(sectionTop_[s], sec.header, vis)) wantHeaders.insert(long(s));
        for (std::size_t r = 0; r < std::size_t(sec.rows); ++r)
            if (intersects(rowTop_[s][r], sec.heights[r], vis)) want.insert({long(s), long(r)});
        // In a section without rows the footer follows the header directly; rowTop_ has no last
        // element to read there.
        double footTop = sec.rows ? rowTop_[s].back() + sec.heights.back() : sectionTop_[s] + sec.header;
        if (intersects(footTop, sec.footer, vis)) wantFooters.insert(long(s));
        // A plain table's header stays at the top while its section is in view.
        if (style_ == UITableViewStyle::Plain && sec.header > 0 && sectionTop_[s] < vis.minY() &&
            footTop + sec.footer > vis.minY())
            wantHeaders.insert(long(s));
    }
    for (auto it = visible_.begin(); it != visible_.end();) {
        NSIndexPath ip = it->first;
        // Steps on first, because recycle erases the entry the iterator stood on.
        ++it;
        // The row being dragged keeps its cell even when it scrolls out of view.
        if (!want.count(ip) && !(drag_ && drag_->isSource(ip))) recycle(ip);
    }
    auto dropViews = [this](std::map<long, SupplementaryView>& views, const std::set<long>& keep) {
        for (auto it = views.begin(); it != views.end();) {
            if (keep.count(it->first)) {
                ++it;
                continue;
            }
            if (it->second.view) {
                it->second.view->removeFromSuperview();
                released_.push_back(it->second.view);
            }
            it = views.erase(it);
        }
    };
    dropViews(headers_, wantHeaders);
    dropViews(footers_, wantFooters);
    UIEdgeInsets in = adjustedContentInset();
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        double footTop = sec.rows ? rowTop_[s].back() + sec.heights.back() : sectionTop_[s] + sec.header;
        if (wantHeaders.count(long(s))) {
            double y = sectionTop_[s];
            // A plain header stays at the visible top until the end of its section pushes it up.
            // With a header of 28 at 100, a section ending at 500, no inset and the visible top at
            // 480, y is min(480, 500 - 28) = 472, so 8 points have already slid out.
            if (style_ == UITableViewStyle::Plain)
                y = std::min(std::max(y, vis.minY() + in.top), footTop + sec.footer - sec.header);
            placeSupplementary(headers_, long(s), true, {{0, y}, {w, sec.header}});
        }
        for (std::size_t r = 0; r < std::size_t(sec.rows); ++r) {
            NSIndexPath ip{long(s), long(r)};
            if (!want.count(ip)) continue;
            // A swiped row is shifted left by its offset, so a layout pass during a swipe does not
            // snap it back.
            CGRect f{{-swipe_->offsetFor(ip), rowTop_[s][r]}, {w, sec.heights[r]}};
            auto it = visible_.find(ip);
            if (it == visible_.end()) {
                UITableViewCellRef cell = makeCell(ip);
                configureCell(*cell, ip);
                cell->setFrame(f);
                // Goes in at the bottom, just above a background view if there is one, so a new
                // cell does not cover headers or the index.
                insertSubview(cell, backgroundView && backgroundView->superview() == this ? 1 : 0);
                visible_[ip] = cell;
                // Called after the cell is configured, placed and recorded, so what the delegate
                // changes here is not overwritten by this pass and it can look the cell up by its
                // row.
                if (tableDelegate_) tableDelegate_->tableViewWillDisplayCell(*this, *cell, ip);
            } else if (!drag_->isSource(ip)) {
                // A dragged cell's frame is left alone, or each layout would pull it back to its
                // row.
                it->second->setFrame(f);
            }
        }
        if (wantFooters.count(long(s))) placeSupplementary(footers_, long(s), false, {{0, footTop}, {w, sec.footer}});
    }
    // The order from here on decides what covers what: headers over cells, then the section index,
    // and last whatever the drag brings forward.
    for (auto& [s, v] : headers_)
        if (v.view) bringSubviewToFront(v.view.get());
    if (tableFooterView_)
        tableFooterView_->setFrame({{0, contentHeight_ - tableFooterView_->frame().height()},
                                    {w, tableFooterView_->frame().height()}});
    if (index_) {
        // Placed relative to the visible rect, so the index stays at the right edge while the
        // content scrolls beneath it.
        index_->setFrame({{vis.maxX() - kIndexWidth - in.right, vis.minY() + in.top},
                          {kIndexWidth, std::max(0.0, vis.height() - in.top - in.bottom)}});
        if (sectionIndexColor) index_->color = *sectionIndexColor;
        bringSubviewToFront(index_.get());
    }
    swipe_->layout();
    drag_->bringToFront();
}

void UITableView::layoutSubviews() {
    // Views dropped since the last pass are let go here, outside the callbacks that may have
    // dropped them.
    released_.clear();
    UIScrollView::layoutSubviews();
    ensureModel();
    CGRect vis = bounds();
    // Comes before the content size and the cells, because measuring the rows in view changes the
    // total height and the tops that both depend on.
    computePositions(&vis);
    setContentSize({vis.width(), contentHeight_});
    layoutVisible();
}

// --- Reloads and updates ----------------------------------------------------

void UITableView::reloadData() {
    swipe_->close(false);
    for (auto it = visible_.begin(); it != visible_.end();) {
        NSIndexPath ip = it->first;
        // As in layoutVisible, the iterator moves on before recycle erases its entry.
        ++it;
        recycle(ip);
    }
    for (auto* views : {&headers_, &footers_}) {
        for (auto& [s, v] : *views)
            if (v.view) {
                v.view->removeFromSuperview();
                released_.push_back(v.view);
            }
        views->clear();
    }
    selected_.clear();
    modelValid_ = false;
    // Queued edits are dropped, because the counts read next from the data source already include
    // them; applying them afterwards would count them twice.
    pending_ = {};
    setNeedsLayout();
}

void UITableView::reloadRowsAtIndexPaths(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation) {
    pending_.reloads.insert(pending_.reloads.end(), rows.begin(), rows.end());
    if (updateDepth_ == 0) applyUpdates();
}

void UITableView::insertRowsAtIndexPaths(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation) {
    pending_.inserts.insert(pending_.inserts.end(), rows.begin(), rows.end());
    // Outside beginUpdates the edit is applied at once, so the data source must already hold the
    // new rows: applyUpdates asks it for the count and compares.
    if (updateDepth_ == 0) applyUpdates();
}

void UITableView::deleteRowsAtIndexPaths(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation) {
    pending_.deletes.insert(pending_.deletes.end(), rows.begin(), rows.end());
    if (updateDepth_ == 0) applyUpdates();
}

void UITableView::beginUpdates() { ++updateDepth_; }

void UITableView::endUpdates() {
    // Nested pairs apply their edits together at the outermost end, and an endUpdates without a
    // begin does nothing.
    if (updateDepth_ > 0 && --updateDepth_ == 0) applyUpdates();
}

void UITableView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    beginUpdates();
    if (updates) updates();
    endUpdates();
    // Called straight away, before the layout pass that shows the change.
    if (completion) completion(true);
}

void UITableView::applyUpdates() {
    // The queue is emptied before delegate calls are made, so edits they trigger start a queue of
    // their own.
    PendingUpdates p = std::move(pending_);
    pending_ = {};
    // With no valid model there is nothing to edit; the next layout reads the new counts from the
    // data source.
    if (!modelValid_) {
        setNeedsLayout();
        return;
    }
    // Reloads name rows as they were before the update.
    for (const NSIndexPath& ip : p.reloads) {
        if (!validRow(ip)) continue;
        // The old height stands in until the row is measured again in view; the layout that
        // follows makes it a fresh cell.
        sections_[std::size_t(ip.section)].measured[std::size_t(ip.row)] = false;
        recycle(ip);
    }
    if (p.inserts.empty() && p.deletes.empty()) {
        setNeedsLayout();
        return;
    }
    std::set<long> touched;
    for (const auto& ip : p.inserts) touched.insert(ip.section);
    for (const auto& ip : p.deletes) touched.insert(ip.section);
    std::map<long, std::vector<long>> newRowOf;  // per section: old row -> new row or -1
    for (long s : touched) {
        if (s < 0 || s >= long(sections_.size())) {
            Log::error("UITableView", "update names section %ld of %zu; reloading", s, sections_.size());
            reloadData();
            return;
        }
        Section& sec = sections_[std::size_t(s)];
        // Sets, so a row named twice in one update counts once.
        std::set<long> dels, ins;
        for (const auto& ip : p.deletes)
            if (ip.section == s) dels.insert(ip.row);
        long now = dataSource_ ? dataSource_->tableViewNumberOfRowsInSection(*this, s) : 0;
        for (const auto& ip : p.inserts)
            if (ip.section == s) ins.insert(ip.row);
        // Gives the new row of each old one, or nothing when the edits do not lead to the new
        // count. Deleting row 1 of 3 with 2 left gives 0, -1, 1.
        auto map = rowMapping(sec.rows, now, dels, ins);
        if (!map) {
            Log::error("UITableView", "section %ld has %ld rows after an update that does not leave that many; reloading",
                       s, now);
            // Sections already edited in this loop do no harm, since the reload reads every
            // section afresh.
            reloadData();
            return;
        }
        std::vector<double> heights(std::size_t(now), rowEstimate());
        std::vector<bool> measured(std::size_t(now), false);
        for (long old = 0; old < sec.rows; ++old) {
            long to = (*map)[std::size_t(old)];
            if (to < 0) continue;
            // Surviving rows keep their heights and measured marks, so they are not measured again
            // and the content does not jump back to estimates. Inserted rows start from the
            // estimate.
            heights[std::size_t(to)] = sec.heights[std::size_t(old)];
            measured[std::size_t(to)] = sec.measured[std::size_t(old)];
        }
        sec.rows = now;
        sec.heights = std::move(heights);
        sec.measured = std::move(measured);
        newRowOf[s] = std::move(*map);
    }
    auto remap = [&](NSIndexPath ip) -> std::optional<NSIndexPath> {
        auto it = newRowOf.find(ip.section);
        if (it == newRowOf.end()) return ip;
        // No result means the row was deleted. Rows of sections without inserts or deletes
        // returned unchanged above.
        if (ip.row < 0 || ip.row >= long(it->second.size()) || it->second[std::size_t(ip.row)] < 0) return std::nullopt;
        return NSIndexPath{ip.section, it->second[std::size_t(ip.row)]};
    };
    // Built as a new map, because re-keying in place could overwrite a cell not yet moved: an
    // insert at row 0 turns key 0 into 1 while the old row 1 is still there.
    std::map<NSIndexPath, UITableViewCellRef> cells;
    for (auto& [ip, cell] : visible_) {
        if (auto to = remap(ip)) cells[*to] = cell;
        else {
            if (tableDelegate_) tableDelegate_->tableViewDidEndDisplayingCell(*this, *cell, ip);
            enqueue(cell);
        }
    }
    visible_ = std::move(cells);
    std::set<NSIndexPath> sel;
    for (const auto& ip : selected_)
        if (auto to = remap(ip)) sel.insert(*to);
    selected_ = std::move(sel);
    swipe_->close(false);
    setNeedsLayout();
}

void UITableView::reconfigureRowsAtIndexPaths(const std::vector<NSIndexPath>& rows) {
    for (const NSIndexPath& ip : rows) {
        auto it = visible_.find(ip);
        // A row off screen needs no work, since it gets its content when its cell is next made.
        if (it == visible_.end()) continue;
        UITableViewCellRef old = it->second;
        // Set just around makeCell, so that dequeues made for other rows keep taking cells from
        // the pool.
        reconfigureTarget_ = ip;
        UITableViewCellRef cell = makeCell(ip);
        reconfigureTarget_.reset();
        // The data source gave another cell, so it takes over the old one's frame and place, and
        // the old one goes to the pool.
        if (cell != old) {
            CGRect f = old->frame();
            enqueue(old);
            cell->setFrame(f);
            insertSubview(cell, 0);
            visible_[ip] = cell;
        }
        configureCell(*cell, ip);
        // Lays out the inside of the cell; the row keeps its height, so content that needs another
        // height calls for reloadRowsAtIndexPaths.
        cell->setNeedsLayout();
    }
}

void UITableView::reloadSections(const std::set<long>& sections, UITableViewRowAnimation) {
    // An invalid model is read whole at the next layout, which covers these sections too.
    if (!modelValid_) return;
    for (long s : sections) {
        if (s < 0 || s >= long(sections_.size())) continue;
        for (auto it = visible_.begin(); it != visible_.end();) {
            NSIndexPath ip = it->first;
            ++it;
            if (ip.section == s) recycle(ip);
        }
        for (auto* views : {&headers_, &footers_}) {
            auto it = views->find(s);
            if (it == views->end()) continue;
            if (it->second.view) {
                it->second.view->removeFromSuperview();
                released_.push_back(it->second.view);
            }
            views->erase(it);
        }
        // The section's row count may change, so its old selected rows could name other content
        // afterwards.
        for (auto it = selected_.begin(); it != selected_.end();) it = it->section == s ? selected_.erase(it) : ++it;
        loadSection(s);
        sections_[std::size_t(s)].header = headerHeightFor(s);
        sections_[std::size_t(s)].footer = footerHeightFor(s);
    }
    setNeedsLayout();
}

void UITableView::moveRowAtIndexPath(NSIndexPath from, NSIndexPath to) {
    ensureModel();
    // A bad source row or target section is ignored, while a bad target row is clamped below. The
    // data source is not asked, so it must make the same move itself.
    if (!validRow(from) || to.section < 0 || to.section >= long(sections_.size())) return;
    Section& a = sections_[std::size_t(from.section)];
    double h = a.heights[std::size_t(from.row)];
    bool m = a.measured[std::size_t(from.row)];
    a.heights.erase(a.heights.begin() + from.row);
    a.measured.erase(a.measured.begin() + from.row);
    --a.rows;
    Section& b = sections_[std::size_t(to.section)];
    // Clamped after the removal, so the target counts rows without the moved one. Moving row 0 of
    // A, B, C, D to 2 leaves B, C, D and then gives B, C, A, D.
    to.row = std::clamp(to.row, 0L, b.rows);
    b.heights.insert(b.heights.begin() + to.row, h);
    b.measured.insert(b.measured.begin() + to.row, m);
    ++b.rows;
    auto shift = [&](NSIndexPath ip) {
        if (ip == from) return to;
        NSIndexPath q = ip;
        // Closes the gap first, then opens the new one; the second test relies on the row after
        // the first. In the move from 0 to 2, old row 2 becomes 1 and stays, while old row 3
        // becomes 2 and then 3.
        if (q.section == from.section && q.row > from.row) --q.row;
        if (q.section == to.section && q.row >= to.row) ++q.row;
        return q;
    };
    std::map<NSIndexPath, UITableViewCellRef> cells;
    for (auto& [ip, cell] : visible_) cells[shift(ip)] = cell;
    visible_ = std::move(cells);
    std::set<NSIndexPath> sel;
    for (const auto& ip : selected_) sel.insert(shift(ip));
    selected_ = std::move(sel);
    setNeedsLayout();
}

// --- Scrolling --------------------------------------------------------------

void UITableView::scrollToRowAtIndexPath(NSIndexPath ip, UITableViewScrollPosition position, bool animated) {
    ensureModel();
    if (!validRow(ip)) return;
    UIEdgeInsets in = adjustedContentInset();
    CGPoint target = contentOffset();
    // Twice: rows measured on the way can move the target.
    for (int pass = 0; pass < 2; ++pass) {
        // Pretends the table already stands at the target, so the rows there are measured before
        // the scroll.
        CGRect visNow{{0, target.y}, bounds().size};
        computePositions(&visNow);
        // Updated before the clamp below, so that its limits reflect the heights just measured.
        setContentSize({bounds().width(), contentHeight_});
        const Section& sec = sections_[std::size_t(ip.section)];
        double top = rowTop_[std::size_t(ip.section)][std::size_t(ip.row)];
        double h = sec.heights[std::size_t(ip.row)];
        // A plain table's header stays over the top of its section, so the row must stop below it.
        double sticky = style_ == UITableViewStyle::Plain ? sec.header : 0;
        double visibleHeight = bounds().height() - in.top - in.bottom;
        double y = target.y;
        switch (position) {
        case UITableViewScrollPosition::Top: y = top - sticky - in.top; break;
        // Centres the row between the insets. For a row at 1000 with height 44, bounds of 700 and
        // insets of 64 and 36, y is 1022 - 64 - 300 = 658.
        case UITableViewScrollPosition::Middle: y = top + h / 2 - in.top - visibleHeight / 2; break;
        case UITableViewScrollPosition::Bottom: y = top + h - bounds().height() + in.bottom; break;
        case UITableViewScrollPosition::None:
            // Moves as little as possible, and not at all when the row is already clear of the
            // insets and the header.
            if (top - sticky < target.y + in.top) y = top - sticky - in.top;
            else if (top + h > target.y + bounds().height() - in.bottom) y = top + h - bounds().height() + in.bottom;
            break;
        }
        target = {contentOffset().x, std::clamp(y, minimumContentOffset().y, maximumContentOffset().y)};
    }
    setContentOffset(target, animated);
}

void UITableView::jumpToSectionIndex(long i) {
    if (!dataSource_ || !index_ || i < 0 || i >= long(index_->titles.size())) return;
    long s = dataSource_->tableViewSectionForSectionIndexTitle(*this, index_->titles[std::size_t(i)], i);
    // The data source may answer with a section that does not exist; the touch then has no effect.
    if (s < 0 || s >= long(sections_.size())) return;
    computePositions(nullptr);
    // The inset is taken off so that the section starts below whatever covers the top. Unmeasured
    // rows above it count with their estimates.
    double y = sectionTop_[std::size_t(s)] - adjustedContentInset().top;
    setContentOffset({contentOffset().x, std::clamp(y, minimumContentOffset().y, maximumContentOffset().y)});
}

void UITableView::updateIndex() {
    std::vector<std::string> titles;
    if (dataSource_) titles = dataSource_->sectionIndexTitlesForTableView(*this);
    // Without titles the index view is removed, and the null index_ makes layout and
    // jumpToSectionIndex skip it.
    if (titles.empty()) {
        if (index_) index_->removeFromSuperview();
        index_.reset();
        return;
    }
    if (!index_) {
        index_ = std::make_shared<UITableViewSectionIndex>(*this);
        addSubview(index_);
    }
    index_->titles = std::move(titles);
}

void UITableView::inspectorState(std::vector<std::string>& out) const {
    UIScrollView::inspectorState(out);
    if (editing_) out.push_back("editing");
}

// --- Section index ----------------------------------------------------------

namespace {
constexpr double kIndexLine = 14;
}

long UITableViewSectionIndex::indexAtPoint(CGPoint p) const {
    // Also keeps the clamp below from getting an upper bound under its lower one.
    if (titles.empty()) return -1;
    double total = kIndexLine * double(titles.size());
    double top = (bounds().height() - total) / 2;
    // The titles form a centred block. With 26 titles the block is 364 high; in a height of 600 it
    // starts at 118, so y 160 gives 42 / 14 = 3. Touches above or below the block give the first
    // or last title.
    long i = long(std::floor((p.y - top) / kIndexLine));
    return std::clamp(i, 0L, long(titles.size()) - 1);
}

void UITableViewSectionIndex::drawRect(cairo_t* cr, CGRect b) {
    double total = kIndexLine * double(titles.size());
    // Must match the sum in indexAtPoint, or a touch would pick another title than the one drawn
    // under it.
    double top = (b.height() - total) / 2;
    TextStyle style;
    style.font = UIFont::boldSystemFontOfSize(11);
    style.dark = traitCollection().isDark();
    style.color = resolvedColor(color);
    style.alignment = NSTextAlignment::Center;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        TextLayout layout(NSAttributedString(titles[i]), style, b.width());
        layout.draw(cr, {{0, top + kIndexLine * double(i)}, {b.width(), kIndexLine}});
    }
}

void UITableViewSectionIndex::touchesBegan(const UITouchSet& touches, UIEvent*) {
    // Forgets the last title, so touching the same one again jumps again.
    last_ = -1;
    if (touches.empty()) return;
    long i = indexAtPoint((*touches.begin())->locationInView(this));
    if (i >= 0) {
        last_ = i;
        table_.jumpToSectionIndex(i);
    }
}

void UITableViewSectionIndex::touchesMoved(const UITouchSet& touches, UIEvent*) {
    if (touches.empty()) return;
    long i = indexAtPoint((*touches.begin())->locationInView(this));
    // Jumps when the finger reaches another title, not on each small move within one.
    if (i >= 0 && i != last_) {
        last_ = i;
        table_.jumpToSectionIndex(i);
    }
}

std::string UITableViewSectionIndex::inspectorText() const {
    std::string s;
    for (const auto& t : titles) s += t;
    return s;
}

} // namespace lv
