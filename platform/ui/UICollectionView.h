/*
 * Declares the view together with its cells, data source and delegates. The view owns the cells
 * and views on show and those waiting in the reuse queues; the data source hands them over,
 * usually after dequeuing, and the delegates are told about display, selection and menus. Public
 * calls mostly change tables and mark work to do, and the layout pass brings the screen in line.
 * Item paths are the keys throughout, so an insert or delete has to renumber both the cells and
 * the selection.
 */
#pragma once
// A grid of items in sections, laid out by a flow layout, with header and
// footer views. On layout after a reload the data source is asked for the
// sections and items, the flow delegate for every size and spacing, then
// only what comes into view gets a cell (and header and footer views), in
// the layout's order, each taken through a reuse queue per identifier.
// Touches select items; a long press shows an item's context menu.
//
// Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIContextMenuInteraction.h"
#include "platform/ui/UIScrollView.h"

namespace lv {

class UICollectionView;
class UILongPressGestureRecognizer;

// Base of whatever goes through the reuse queues. The collection view is a friend because it
// writes the identifier when it creates one.
class UICollectionReusableView : public UIView {
public:
    std::string className() const override { return "UICollectionReusableView"; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Called when a queued view is handed out again, not when it is put away, and not for a newly
    // made one.
    virtual void prepareForReuse() {}

private:
    friend class UICollectionView;
    // Empty for a view that was not made by a dequeue method. Such a view is not queued when it
    // leaves the screen.
    std::string reuseIdentifier_;
};

// A cell whose content view fills its bounds. The selected and highlighted flags are copies for
// drawing; the collection view's own tables decide what is selected.
class UICollectionViewCell : public UICollectionReusableView {
public:
    UICollectionViewCell();
    std::string className() const override { return "UICollectionViewCell"; }
    UIView& contentView() { return *contentView_; }
    bool isSelected() const { return selected_; }
    // The flag is private, so an override must call this one too, or isSelected() and the drawing
    // will not follow.
    virtual void setSelected(bool s) { selected_ = s; setNeedsDisplay(); }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h) { highlighted_ = h; setNeedsDisplay(); }
    // Optional, and drawn for a highlighted cell as well as a selected one.
    std::shared_ptr<UIView> selectedBackgroundView;
    void layoutSubviews() override;
    void drawRect(cairo_t* cr, CGRect rect) override;
    void inspectorState(std::vector<std::string>& out) const override;

private:
    std::shared_ptr<UIView> contentView_;
    bool selected_ = false, highlighted_ = false;
};

using UICollectionViewCellRef = std::shared_ptr<UICollectionViewCell>;
using UICollectionReusableViewRef = std::shared_ptr<UICollectionReusableView>;

// Answers must agree with the updates the view is told about: change the data before or inside the
// batch, since the counts are read when the batch closes.
class UICollectionViewDataSource : public WeakReferent {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual long numberOfSectionsInCollectionView(UICollectionView&) { return 1; }
    virtual long collectionViewNumberOfItemsInSection(UICollectionView&, long section) = 0;
    // Called once when an item comes into view, not in each pass. Null gives a blank plain cell.
    virtual UICollectionViewCellRef collectionViewCellForItemAtIndexPath(UICollectionView&, NSIndexPath) = 0;
    virtual UICollectionReusableViewRef collectionViewViewForSupplementaryElementOfKind(UICollectionView&,
                                                                                        const std::string& kind,
                                                                                        NSIndexPath) {
        (void)kind;
        return nullptr;
    }
};

class UICollectionViewDelegate : public UIScrollViewDelegate {
public:
    // Asked for taps that would select, not for those that deselect in multiple selection, nor for
    // selections made from code.
    virtual bool collectionViewShouldSelectItemAtIndexPath(UICollectionView&, NSIndexPath) { return true; }
    virtual void collectionViewDidSelectItemAtIndexPath(UICollectionView&, NSIndexPath) {}
    virtual void collectionViewDidDeselectItemAtIndexPath(UICollectionView&, NSIndexPath) {}
    virtual void collectionViewWillDisplayCell(UICollectionView&, UICollectionViewCell&, NSIndexPath) {}
    // Runs after the cell has left its superview and the table, and before it is queued for reuse.
    virtual void collectionViewDidEndDisplayingCell(UICollectionView&, UICollectionViewCell&, NSIndexPath) {}
    // The menu of the items under a long press (one item here); `point` in the view.
    virtual UIContextMenuConfigurationRef collectionViewContextMenuConfigurationForItemsAtIndexPaths(
        UICollectionView& v, const std::vector<NSIndexPath>& items, CGPoint point) {
        // Hands the question on to the method for one item, so a delegate may override either. An
        // override of this one bypasses the other.
        return items.empty() ? nullptr : collectionViewContextMenuConfigurationForItemAtIndexPath(v, items[0], point);
    }
    virtual UIContextMenuConfigurationRef collectionViewContextMenuConfigurationForItemAtIndexPath(UICollectionView&,
                                                                                                  NSIndexPath,
                                                                                                  CGPoint) {
        return nullptr;
    }
    // Called when there is a menu to show, just before it is presented.
    virtual void collectionViewWillDisplayContextMenuWithConfiguration(UICollectionView&, UIContextMenuConfiguration&) {}
};

// Sizes per item and section; nullopt: the layout's own value.
class UICollectionViewDelegateFlowLayout : public UICollectionViewDelegate {
public:
    using Layout = UICollectionViewFlowLayout;
    virtual std::optional<CGSize> collectionViewLayoutSizeForItemAtIndexPath(UICollectionView&, Layout&, NSIndexPath) {
        return std::nullopt;
    }
    virtual std::optional<UIEdgeInsets> collectionViewLayoutInsetForSectionAtIndex(UICollectionView&, Layout&, long) {
        return std::nullopt;
    }
    virtual std::optional<double> collectionViewLayoutMinimumLineSpacingForSectionAtIndex(UICollectionView&, Layout&,
                                                                                          long) {
        return std::nullopt;
    }
    virtual std::optional<double> collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(UICollectionView&,
                                                                                               Layout&, long) {
        return std::nullopt;
    }
    virtual std::optional<CGSize> collectionViewLayoutReferenceSizeForHeaderInSection(UICollectionView&, Layout&, long) {
        return std::nullopt;
    }
    virtual std::optional<CGSize> collectionViewLayoutReferenceSizeForFooterInSection(UICollectionView&, Layout&, long) {
        return std::nullopt;
    }
};

// Bit values that scrollToItemAtIndexPath() tests one by one; None has no bit and means the
// shortest scroll there, but no scroll at all in selectItemAtIndexPath().
enum UICollectionViewScrollPosition : unsigned { UICollectionViewScrollPositionNone = 0,
                                                 UICollectionViewScrollPositionTop = 1,
                                                 UICollectionViewScrollPositionCenteredVertically = 2,
                                                 UICollectionViewScrollPositionBottom = 4 };

class UICollectionView : public UIScrollView {
public:
    // A null layout is replaced by a default flow layout, so layout_ can be used without a check.
    UICollectionView(CGRect frame, std::shared_ptr<UICollectionViewFlowLayout> layout);
    ~UICollectionView() override;
    std::string className() const override { return "UICollectionView"; }

    UICollectionViewFlowLayout& collectionViewLayout() { return *layout_; }
    UICollectionViewDataSource* dataSource() const { return dataSource_; }
    // Also reloads, which empties the selection.
    void setDataSource(UICollectionViewDataSource* d);
    UICollectionViewDelegate* delegate() const { return collectionDelegate_; }
    void setDelegate(UICollectionViewDelegate* d);
    // The delegate when it answers flow-layout questions.
    UICollectionViewDelegateFlowLayout* flowDelegate() const { return flowDelegate_; }

    using CellFactory = std::function<UICollectionViewCellRef()>;
    using ViewFactory = std::function<UICollectionReusableViewRef()>;
    // Registering an identifier again replaces the factory, while cells already made or queued
    // under it stay in use.
    void registerCell(const std::string& identifier, CellFactory factory);
    void registerSupplementaryView(const std::string& kind, const std::string& identifier, ViewFactory factory);
    // The path takes no part in the choice: cells are picked by identifier alone, last one in
    // first out.
    UICollectionViewCellRef dequeueReusableCellWithReuseIdentifier(const std::string& identifier, NSIndexPath ip);
    UICollectionReusableViewRef dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                       const std::string& identifier, NSIndexPath ip);

    void reloadData();
    // Replaces the cells of these items but keeps their selection and sizes. Reload the section to
    // have the sizes asked for again.
    void reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& items);
    void reloadSections(const std::set<long>& sections);
    void insertItemsAtIndexPaths(const std::vector<NSIndexPath>& items);
    void deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& items);
    // A missing update function is allowed and the completion still runs, with true.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});

    // Not const, because a stale layout is prepared first, which asks the data source. The same
    // goes for the other lookups that go through the layout.
    long numberOfSections();
    long numberOfItemsInSection(long section);
    // Null for an item that exists but has no cell at the moment, as when it is scrolled out of
    // view.
    UICollectionViewCell* cellForItemAtIndexPath(NSIndexPath ip) const;
    std::vector<UICollectionViewCell*> visibleCells() const;
    std::vector<NSIndexPath> indexPathsForVisibleItems() const;
    std::vector<UICollectionReusableView*> visibleSupplementaryViewsOfKind(const std::string& kind) const;
    std::optional<NSIndexPath> indexPathForItemAtPoint(CGPoint p);
    std::optional<NSIndexPath> indexPathForCell(const UICollectionViewCell* cell) const;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(NSIndexPath ip);
    void scrollToItemAtIndexPath(NSIndexPath ip, unsigned position, bool animated);

    // Stops selection by touch. Items still highlight while touched, and selection from code still
    // works.
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    std::vector<NSIndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
    void selectItemAtIndexPath(std::optional<NSIndexPath> ip, bool animated, unsigned position);
    void deselectItemAtIndexPath(NSIndexPath ip, bool animated);

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    // Left empty so that a moving finger does not change which item is being touched.
    void touchesMoved(const UITouchSet&, UIEvent*) override {}
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    bool gestureRecognizerShouldBegin(UIGestureRecognizer* r) override;

private:
    using SupplementaryKey = std::pair<std::string, NSIndexPath>;
    void ensureLayout();
    void recycleCell(NSIndexPath ip);
    void recycleView(const SupplementaryKey& key);
    void applyUpdates();
    void handleLongPress(UIGestureRecognizer& g);
    bool validItem(NSIndexPath ip) const;

    std::shared_ptr<UICollectionViewFlowLayout> layout_;
    Weak<UICollectionViewDataSource> dataSource_;
    // The same object as flowDelegate_ when that is set; setDelegate() writes both, along with the
    // base class's own pointer.
    Weak<UICollectionViewDelegate> collectionDelegate_;
    Weak<UICollectionViewDelegateFlowLayout> flowDelegate_;
    std::map<std::string, CellFactory> cellFactories_;
    std::map<std::string, ViewFactory> viewFactories_;
    // Holds cells that are off screen. A cell is either here or in cells_, and it moves across
    // when recycled or dequeued.
    std::map<std::string, std::vector<UICollectionViewCellRef>> cellQueue_;
    std::map<std::string, std::vector<UICollectionReusableViewRef>> viewQueue_;
    std::map<NSIndexPath, UICollectionViewCellRef> cells_;
    // Views taken out during a layout pass stay alive until the next one.
    std::vector<std::shared_ptr<UIView>> released_;
    // Keyed by kind as well as path, so a header and a footer of one section can have the same
    // path.
    std::map<SupplementaryKey, UICollectionReusableViewRef> views_;
    // May name items that have no cell. Being sorted, it gives the selected paths in section and
    // row order.
    std::set<NSIndexPath> selected_;
    // Set from the start of a touch until it ends, is cancelled or turns into a long press.
    std::optional<NSIndexPath> touched_;
    // Number of open batches; pending edits are applied when it is zero.
    int updateDepth_ = 0;
    std::vector<NSIndexPath> inserts_, deletes_, reloads_;
    // One entry per section. Inserts and deletes are measured against it, so it must not be
    // refreshed from the data source between an edit and its update.
    std::vector<long> itemCounts_;  // what the layout was made from
    std::shared_ptr<UILongPressGestureRecognizer> longPress_;
};

} // namespace lv
