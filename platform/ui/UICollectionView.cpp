/*
 * Keeps cells and header and footer views for just the elements the layout reports inside the
 * current bounds. layoutSubviews() is the centre: it brings the layout up to date, recycles what
 * left the bounds, then asks the data source for what came in. Reloads and item updates change the
 * tables, mark the layout stale where needed and leave the rest to the next pass. itemCounts_
 * holds the section sizes of the last prepared layout, the base against which inserts and deletes
 * are checked. Touches and long presses find items through the layout and share touched_.
 */
#include "platform/ui/UICollectionView.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/ui/ImageDrawing.h"
#include "platform/ui/IndexPathUpdates.h"
#include "platform/ui/UITapGestureRecognizer.h"

namespace lv {

UICollectionViewCell::UICollectionViewCell() : contentView_(std::make_shared<UIView>()) { addSubview(contentView_); }

void UICollectionViewCell::layoutSubviews() { contentView_->setFrame(bounds()); }

// The background view is not a subview; it is sized and rendered by hand here, so it shows up only
// when the cell redraws. That is why the selected and highlighted setters ask for display.
void UICollectionViewCell::drawRect(cairo_t* cr, CGRect b) {
    if ((selected_ || highlighted_) && selectedBackgroundView) {
        selectedBackgroundView->setFrame(b);
        selectedBackgroundView->renderInContext(cr);
    }
}

void UICollectionViewCell::inspectorState(std::vector<std::string>& out) const {
    if (selected_) out.push_back("selected");
    if (highlighted_) out.push_back("highlighted");
}

UICollectionView::UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewFlowLayout> layout)
    : UIScrollView(frame), layout_(layout ? std::move(layout) : std::make_shared<UICollectionViewFlowLayout>()) {
    setBackgroundColor(UIColor::systemBackgroundColor());
    longPress_ = std::make_shared<UILongPressGestureRecognizer>();
    // The callback captures this, so the recognizer must not outlive the view while the target is
    // set.
    longPress_->addTarget(this, [this](UIGestureRecognizer& g) { handleLongPress(g); });
    longPress_->delegate = recognizerDelegate();
    addGestureRecognizer(longPress_);
}

UICollectionView::~UICollectionView() = default;

void UICollectionView::setDataSource(UICollectionViewDataSource* d) {
    dataSource_ = d;
    reloadData();
}

// The cast gives null for a delegate that answers no flow questions. The layout is made anew
// because sizes and spacing may come from the new delegate, and the base class gets the same
// pointer for its scroll callbacks.
void UICollectionView::setDelegate(UICollectionViewDelegate* d) {
    collectionDelegate_ = d;
    flowDelegate_ = dynamic_cast<UICollectionViewDelegateFlowLayout*>(d);
    UIScrollView::setDelegate(d);
    layout_->invalidateLayout();
    setNeedsLayout();
}

void UICollectionView::registerCell(const std::string& identifier, CellFactory factory) {
    cellFactories_[identifier] = std::move(factory);
}

void UICollectionView::registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                                 ViewFactory factory) {
    // The newline keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise share
    // one key. The dequeue method must build its key the same way.
    viewFactories_[kind + "\n" + identifier] = std::move(factory);
}

UICollectionViewCellRef UICollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& identifier,
                                                                                 NSIndexPath) {
    auto& q = cellQueue_[identifier];
    if (!q.empty()) {
        auto cell = q.back();
        q.pop_back();
        // State is cleared before prepareForReuse(), so a subclass sees a cell that is neither
        // selected nor highlighted. The layout pass sets the selection again afterwards.
        cell->setSelected(false);
        cell->setHighlighted(false);
        cell->prepareForReuse();
        return cell;
    }
    auto f = cellFactories_.find(identifier);
    UICollectionViewCellRef cell = f != cellFactories_.end() && f->second ? f->second() : nullptr;
    // An unknown identifier, an empty factory or one that returns null still yields a plain cell,
    // so callers get a non-null result.
    if (!cell) cell = std::make_shared<UICollectionViewCell>();
    cell->reuseIdentifier_ = identifier;
    return cell;
}

UICollectionReusableViewRef UICollectionView::dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                                     const std::string& identifier,
                                                                                     NSIndexPath) {
    std::string key = kind + "\n" + identifier;
    auto& q = viewQueue_[key];
    if (!q.empty()) {
        auto v = q.back();
        q.pop_back();
        v->prepareForReuse();
        return v;
    }
    auto f = viewFactories_.find(key);
    UICollectionReusableViewRef v = f != viewFactories_.end() && f->second ? f->second() : nullptr;
    if (!v) v = std::make_shared<UICollectionReusableView>();
    // Stores the joined key, not the bare identifier, so recycleView() can file the view under the
    // right queue without knowing its kind.
    v->reuseIdentifier_ = key;
    return v;
}

// Does nothing for an item without a cell. The local reference keeps the cell alive after it
// leaves the table, and since it leaves before the delegate is told, cellForItemAtIndexPath()
// already returns null for that path inside the callback.
void UICollectionView::recycleCell(NSIndexPath ip) {
    auto it = cells_.find(ip);
    if (it == cells_.end()) return;
    auto cell = it->second;
    cells_.erase(it);
    cell->removeFromSuperview();
    if (collectionDelegate_) collectionDelegate_->collectionViewDidEndDisplayingCell(*this, *cell, ip);
    if (!cell->reuseIdentifier().empty()) cellQueue_[cell->reuseIdentifier()].push_back(cell);
    else released_.push_back(cell);
}

void UICollectionView::recycleView(const SupplementaryKey& key) {
    auto it = views_.find(key);
    if (it == views_.end()) return;
    auto v = it->second;
    views_.erase(it);
    v->removeFromSuperview();
    if (!v->reuseIdentifier().empty()) viewQueue_[v->reuseIdentifier()].push_back(v);
    else released_.push_back(v);
}

// Makes the layout if it is stale and records its section sizes in the same step. The two must
// stay in step, as validItem() and applyUpdates() read the recorded sizes rather than ask the data
// source.
void UICollectionView::ensureLayout() {
    if (layout_->isValid()) return;
    layout_->prepareLayout(*this);
    itemCounts_.clear();
    for (long s = 0; s < layout_->numberOfSections(); ++s) itemCounts_.push_back(layout_->numberOfItemsInSection(s));
}

long UICollectionView::numberOfSections() {
    ensureLayout();
    return layout_->numberOfSections();
}

long UICollectionView::numberOfItemsInSection(long s) {
    ensureLayout();
    return layout_->numberOfItemsInSection(s);
}

// Tests against the recorded sizes, so ensureLayout() has to run first; with no layout made yet no
// path is valid.
bool UICollectionView::validItem(NSIndexPath ip) const {
    return ip.section >= 0 && ip.section < long(itemCounts_.size()) && ip.row >= 0 &&
           ip.row < itemCounts_[std::size_t(ip.section)];
}

void UICollectionView::layoutSubviews() {
    // What the previous pass or a reload set aside is dropped here, before this pass takes out
    // views of its own.
    released_.clear();
    UIScrollView::layoutSubviews();
    // A content width that differs from the view's is taken to mean the layout was made for
    // another width, as when the view grows from 320 to 480, so it is prepared again.
    if (bounds().width() != layout_->collectionViewContentSize().width) layout_->invalidateLayout();
    ensureLayout();
    setContentSize(layout_->collectionViewContentSize());
    auto attrs = layout_->layoutAttributesForElementsInRect(bounds());
    std::set<NSIndexPath> wantCells;
    std::set<SupplementaryKey> wantViews;
    for (const auto& a : attrs) {
        if (a.representedElementCategory == UICollectionElementCategory::Cell) wantCells.insert(a.indexPath);
        else wantViews.insert({a.representedElementKind, a.indexPath});
    }
    // Leaving cells go first so that their queues are filled when the data source dequeues below:
    // a scroll that loses one row and gains another can use the same cells. The path is copied and
    // the iterator moved on before recycleCell() erases the entry.
    for (auto it = cells_.begin(); it != cells_.end();) {
        NSIndexPath ip = it->first;
        ++it;
        if (!wantCells.count(ip)) recycleCell(ip);
    }
    for (auto it = views_.begin(); it != views_.end();) {
        SupplementaryKey key = it->first;
        ++it;
        if (!wantViews.count(key)) recycleView(key);
    }
    for (const auto& a : attrs) {
        if (a.representedElementCategory == UICollectionElementCategory::Cell) {
            auto it = cells_.find(a.indexPath);
            if (it == cells_.end()) {
                UICollectionViewCellRef cell =
                    dataSource_ ? dataSource_->collectionViewCellForItemAtIndexPath(*this, a.indexPath) : nullptr;
                if (!cell) cell = std::make_shared<UICollectionViewCell>();
                // Selection lives in selected_, not in the cell, so an item that scrolls out and
                // back gets its look restored here.
                cell->setSelected(selected_.count(a.indexPath) > 0);
                cell->setFrame(a.frame);
                addSubview(cell);
                cells_[a.indexPath] = cell;
                if (collectionDelegate_) collectionDelegate_->collectionViewWillDisplayCell(*this, *cell, a.indexPath);
            } else {
                // A cell that stays in view is only moved; the data source is not asked again. To
                // refresh its content, the cell must first be recycled.
                it->second->setFrame(a.frame);
            }
        } else {
            SupplementaryKey key{a.representedElementKind, a.indexPath};
            auto it = views_.find(key);
            if (it == views_.end()) {
                UICollectionReusableViewRef v =
                    dataSource_ ? dataSource_->collectionViewViewForSupplementaryElementOfKind(*this, a.representedElementKind,
                                                                                              a.indexPath)
                                : nullptr;
                // No view is a valid answer for a header or footer. Nothing is stored, so the data
                // source is asked again in the next pass.
                if (!v) continue;
                v->setFrame(a.frame);
                addSubview(v);
                views_[key] = v;
            } else {
                it->second->setFrame(a.frame);
            }
        }
    }
}

// Drops cells, views, selection and pending updates at once, but does not ask the data source for
// anything; that waits for the next time the layout is needed.
void UICollectionView::reloadData() {
    for (auto it = cells_.begin(); it != cells_.end();) {
        NSIndexPath ip = it->first;
        ++it;
        recycleCell(ip);
    }
    for (auto it = views_.begin(); it != views_.end();) {
        SupplementaryKey key = it->first;
        ++it;
        recycleView(key);
    }
    selected_.clear();
    inserts_.clear();
    deletes_.clear();
    reloads_.clear();
    layout_->invalidateLayout();
    setNeedsLayout();
}

// Waits for the end of an open batch, or applies straight away outside one. The insert and delete
// methods follow the same rule.
void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& items) {
    reloads_.insert(reloads_.end(), items.begin(), items.end());
    if (updateDepth_ == 0) applyUpdates();
}

void UICollectionView::insertItemsAtIndexPaths(const std::vector<NSIndexPath>& items) {
    inserts_.insert(inserts_.end(), items.begin(), items.end());
    if (updateDepth_ == 0) applyUpdates();
}

void UICollectionView::deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& items) {
    deletes_.insert(deletes_.end(), items.begin(), items.end());
    if (updateDepth_ == 0) applyUpdates();
}

// Takes effect at once even inside a batch, and keeps the selection, unlike reloadData().
void UICollectionView::reloadSections(const std::set<long>& sections) {
    for (auto it = cells_.begin(); it != cells_.end();) {
        NSIndexPath ip = it->first;
        ++it;
        if (sections.count(ip.section)) recycleCell(ip);
    }
    for (auto it = views_.begin(); it != views_.end();) {
        SupplementaryKey key = it->first;
        ++it;
        if (sections.count(key.second.section)) recycleView(key);
    }
    layout_->invalidateLayout();
    setNeedsLayout();
}

// Batches can nest: the updates are applied when the outermost call brings the depth back to zero.
// The completion runs before this method returns and does not wait for a layout pass.
void UICollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    ++updateDepth_;
    if (updates) updates();
    if (--updateDepth_ == 0) applyUpdates();
    if (completion) completion(true);
}

void UICollectionView::applyUpdates() {
    // Taken into locals so the members are empty for later calls. The explicit clears are needed
    // because a moved-from vector has no promised content.
    auto inserts = std::move(inserts_), deletes = std::move(deletes_), reloads = std::move(reloads_);
    inserts_.clear();
    deletes_.clear();
    reloads_.clear();
    // Nothing has been laid out yet, so there are no old sizes to compare with and a full reload
    // takes the place of the update.
    if (!layout_->isValid() && itemCounts_.empty()) {
        reloadData();
        return;
    }
    // Reloaded paths are looked up before the table is renumbered, so they mean positions before
    // the update. The next layout pass asks for fresh cells there.
    for (const auto& ip : reloads) recycleCell(ip);
    // With reloads alone the layout stays valid, so the item sizes are not asked for again.
    if (inserts.empty() && deletes.empty()) {
        setNeedsLayout();
        return;
    }
    long sections = dataSource_ ? dataSource_->numberOfSectionsInCollectionView(*this) : 0;
    // Item updates cannot add or remove sections. A changed section count leaves no base for the
    // row maps, so everything is reloaded.
    if (sections != long(itemCounts_.size())) {
        Log::error("UICollectionView", "%ld sections after an update of items in %zu; reloading", sections,
                   itemCounts_.size());
        reloadData();
        return;
    }
    std::map<long, std::vector<long>> maps;
    for (long s = 0; s < sections; ++s) {
        std::set<long> dels, ins;
        for (const auto& ip : deletes)
            if (ip.section == s) dels.insert(ip.row);
        for (const auto& ip : inserts)
            if (ip.section == s) ins.insert(ip.row);
        if (dels.empty() && ins.empty()) continue;
        long now = dataSource_->collectionViewNumberOfItemsInSection(*this, s);
        // Checks the recorded size and the edits against the new count: 5 items with two deleted
        // and one inserted must leave 4. An answer that does not fit ends in a reload before any
        // cell has been renumbered.
        auto map = rowMapping(itemCounts_[std::size_t(s)], now, dels, ins);
        if (!map) {
            Log::error("UICollectionView", "section %ld has %ld items after an update that does not leave that many; "
                       "reloading", s, now);
            reloadData();
            return;
        }
        maps[s] = std::move(*map);
    }
    // Turns an old path into its new one, or nothing if the item was deleted. With the map {0, -1,
    // 1}, row 2 becomes row 1 and row 1 is dropped. Sections without edits have no map and keep
    // their paths.
    auto remap = [&](NSIndexPath ip) -> std::optional<NSIndexPath> {
        auto it = maps.find(ip.section);
        if (it == maps.end()) return ip;
        long to = ip.row >= 0 && ip.row < long(it->second.size()) ? it->second[std::size_t(ip.row)] : -1;
        if (to < 0) return std::nullopt;
        return NSIndexPath{ip.section, to};
    };
    // Renumbered cells go into a second table, since writing them back into cells_ could overwrite
    // a neighbour that has not been moved yet. Surviving cells keep their content and merely get a
    // new frame in the next pass.
    std::map<NSIndexPath, UICollectionViewCellRef> moved;
    for (auto it = cells_.begin(); it != cells_.end();) {
        auto to = remap(it->first);
        if (!to) {
            NSIndexPath ip = it->first;
            ++it;
            recycleCell(ip);
            continue;
        }
        moved[*to] = it->second;
        ++it;
    }
    cells_ = std::move(moved);
    std::set<NSIndexPath> sel;
    // The selection follows its items. A deleted item drops out of it without a call to the
    // delegate.
    for (const auto& ip : selected_)
        if (auto to = remap(ip)) sel.insert(*to);
    selected_ = std::move(sel);
    layout_->invalidateLayout();
    setNeedsLayout();
}

UICollectionViewCell* UICollectionView::cellForItemAtIndexPath(NSIndexPath ip) const {
    auto it = cells_.find(ip);
    return it == cells_.end() ? nullptr : it->second.get();
}

// Comes out in path order, as the table is sorted by section and row. The view keeps ownership, so
// the pointers should not be held past a reload or layout pass.
std::vector<UICollectionViewCell*> UICollectionView::visibleCells() const {
    std::vector<UICollectionViewCell*> out;
    for (const auto& [ip, c] : cells_) out.push_back(c.get());
    return out;
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() const {
    std::vector<NSIndexPath> out;
    for (const auto& [ip, c] : cells_) out.push_back(ip);
    return out;
}

std::vector<UICollectionReusableView*> UICollectionView::visibleSupplementaryViewsOfKind(const std::string& kind) const {
    std::vector<UICollectionReusableView*> out;
    for (const auto& [key, v] : views_)
        if (key.first == kind) out.push_back(v.get());
    return out;
}

// Asks the layout for a 1 by 1 square around the point: (10, 20) becomes the square from (9.5,
// 19.5). Headers and footers are passed over, and where the square touches two cells the first one
// in the layout's order wins.
std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint p) {
    ensureLayout();
    for (const auto& a : layout_->layoutAttributesForElementsInRect({{p.x - 0.5, p.y - 0.5}, {1, 1}}))
        if (a.representedElementCategory == UICollectionElementCategory::Cell) return a.indexPath;
    return std::nullopt;
}

std::optional<NSIndexPath> UICollectionView::indexPathForCell(const UICollectionViewCell* cell) const {
    for (const auto& [ip, c] : cells_)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

std::optional<UICollectionViewLayoutAttributes> UICollectionView::layoutAttributesForItemAtIndexPath(NSIndexPath ip) {
    ensureLayout();
    return layout_->layoutAttributesForItemAtIndexPath(ip);
}

void UICollectionView::scrollToItemAtIndexPath(NSIndexPath ip, unsigned position, bool animated) {
    auto a = layoutAttributesForItemAtIndexPath(ip);
    if (!a) return;
    // The layout may be newer than the last layout pass, so the content size is set now; the
    // largest offset used below depends on it.
    setContentSize(layout_->collectionViewContentSize());
    UIEdgeInsets in = adjustedContentInset();
    double h = bounds().height(), y = contentOffset().y;
    // Top wins over bottom and bottom over centred if several bits are set. For a view 400 high
    // without insets and an item from 500 to 600, they give 500, 200 and 350. With no bit set it
    // scrolls just far enough, from 0 to 200 here, or not at all if the item is in view.
    if (position & UICollectionViewScrollPositionTop) y = a->frame.minY() - in.top;
    else if (position & UICollectionViewScrollPositionBottom) y = a->frame.maxY() - h + in.bottom;
    else if (position & UICollectionViewScrollPositionCenteredVertically)
        y = a->frame.minY() + a->frame.height() / 2 - in.top - (h - in.top - in.bottom) / 2;
    else if (a->frame.minY() < y + in.top) y = a->frame.minY() - in.top;
    else if (a->frame.maxY() > y + h - in.bottom) y = a->frame.maxY() - h + in.bottom;
    setContentOffset({contentOffset().x, std::clamp(y, minimumContentOffset().y, maximumContentOffset().y)}, animated);
}

void UICollectionView::selectItemAtIndexPath(std::optional<NSIndexPath> ip, bool animated, unsigned position) {
    ensureLayout();
    // Single selection clears the old choice before the new path is checked, so an invalid path
    // also leaves nothing selected. No delegate method is called for a selection made this way.
    if (!ip || !allowsMultipleSelection) {
        for (const auto& old : selected_)
            if (auto* c = cellForItemAtIndexPath(old)) c->setSelected(false);
        selected_.clear();
    }
    if (!ip || !validItem(*ip)) return;
    selected_.insert(*ip);
    if (auto* c = cellForItemAtIndexPath(*ip)) c->setSelected(true);
    if (position != UICollectionViewScrollPositionNone) scrollToItemAtIndexPath(*ip, position, animated);
}

void UICollectionView::deselectItemAtIndexPath(NSIndexPath ip, bool) {
    selected_.erase(ip);
    if (auto* c = cellForItemAtIndexPath(ip)) c->setSelected(false);
}

void UICollectionView::touchesBegan(const UITouchSet& touches, UIEvent*) {
    touched_.reset();
    if (touches.empty()) return;
    touched_ = indexPathForItemAtPoint((*touches.begin())->locationInView(this));
    if (touched_)
        if (auto* c = cellForItemAtIndexPath(*touched_)) c->setHighlighted(true);
}

void UICollectionView::touchesEnded(const UITouchSet&, UIEvent*) {
    // The item is the one found when the touch began, as moves are ignored. It is cleared before
    // the delegate is called, so a second end or a cancel has nothing left to act on.
    if (!touched_) return;
    NSIndexPath ip = *touched_;
    touched_.reset();
    if (auto* c = cellForItemAtIndexPath(ip)) c->setHighlighted(false);
    if (!allowsSelection) return;
    // Only multiple selection turns a second tap into a deselection. With single selection the tap
    // goes on and reports the same item as selected again.
    if (allowsMultipleSelection && selected_.count(ip)) {
        deselectItemAtIndexPath(ip, false);
        if (collectionDelegate_) collectionDelegate_->collectionViewDidDeselectItemAtIndexPath(*this, ip);
        return;
    }
    if (collectionDelegate_ && !collectionDelegate_->collectionViewShouldSelectItemAtIndexPath(*this, ip)) return;
    if (!allowsMultipleSelection) {
        // Works on a copy because deselectItemAtIndexPath() erases from selected_ during the loop.
        // The delegate hears about the old items before the new one.
        std::vector<NSIndexPath> others(selected_.begin(), selected_.end());
        for (const auto& old : others) {
            if (old == ip) continue;
            deselectItemAtIndexPath(old, false);
            if (collectionDelegate_) collectionDelegate_->collectionViewDidDeselectItemAtIndexPath(*this, old);
        }
    }
    selected_.insert(ip);
    if (auto* c = cellForItemAtIndexPath(ip)) c->setSelected(true);
    if (collectionDelegate_) collectionDelegate_->collectionViewDidSelectItemAtIndexPath(*this, ip);
}

void UICollectionView::touchesCancelled(const UITouchSet&, UIEvent*) {
    if (touched_)
        if (auto* c = cellForItemAtIndexPath(*touched_)) c->setHighlighted(false);
    touched_.reset();
}

bool UICollectionView::gestureRecognizerShouldBegin(UIGestureRecognizer* r) {
    // A long press over empty space or a header does not begin.
    if (r == longPress_.get()) return indexPathForItemAtPoint(r->locationInView(this)).has_value();
    return UIScrollView::gestureRecognizerShouldBegin(r);
}

void UICollectionView::handleLongPress(UIGestureRecognizer& g) {
    if (g.state() != UIGestureRecognizerState::Began || !collectionDelegate_) return;
    CGPoint p = g.locationInView(this);
    auto ip = indexPathForItemAtPoint(p);
    if (!ip) return;
    // Forgetting the touched item here keeps the end of the same touch from selecting it. This
    // happens before the delegate is asked, so it holds even when there is no menu.
    if (auto* c = cellForItemAtIndexPath(*ip)) c->setHighlighted(false);
    touched_.reset();
    auto config = collectionDelegate_->collectionViewContextMenuConfigurationForItemsAtIndexPaths(*this, {*ip}, p);
    if (!config) return;
    collectionDelegate_->collectionViewWillDisplayContextMenuWithConfiguration(*this, *config);
    UIContextMenuInteraction::present(*config, *this, p);
}

} // namespace lv
