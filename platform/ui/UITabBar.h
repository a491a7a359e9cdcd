#pragma once
// The tab bar: one button per item (image above title; the selected item's
// selected image in the tint colour), a badge per item; a tap selects the
// item and tells the delegate. Its buttons are subviews of class
// "UITabBarButton".
//
// Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UINavigationBar.h"

namespace lv {

class UITabBar;

class UITabBarItem : public UIBarItem {
public:
    static std::shared_ptr<UITabBarItem> withTitle(std::string title, UIImage image, UIImage selectedImage) {
        auto i = std::make_shared<UITabBarItem>();
        i->title = std::move(title);
        i->image = std::move(image);
        i->selectedImage = std::move(selectedImage);
        return i;
    }
    UIImage selectedImage;
};

class UITabBarDelegate {
public:
    virtual ~UITabBarDelegate() = default;
    virtual void tabBarDidSelectItem(UITabBar* tabBar, UITabBarItem* item) = 0;
};

class UITabBar : public UIView {
public:
    UITabBar();
    std::string className() const override { return "UITabBar"; }
    static UIBarAppearance& appearance();

    std::optional<UIColor> barTintColor;
    std::optional<UIColor> unselectedItemTintColor;
    bool translucent = true;
    UITabBarDelegate* delegate = nullptr;

    const std::vector<std::shared_ptr<UITabBarItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<UITabBarItem>> items, bool animated = false);
    UITabBarItem* selectedItem() const { return selected_; }
    void setSelectedItem(UITabBarItem* item);
    // A tap on the item's button: selects it and tells the delegate.
    void userSelected(UITabBarItem* item);
    // After an item's title, image or badge changed.
    void itemsChanged() { setNeedsLayout(); }

    static constexpr double kHeight = 49;
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, kHeight}; }
    void layoutSubviews() override;
    void drawRect(cairo_t* cr, CGRect rect) override;
    // Showing or hiding the bar lays its controller out again (the space it
    // leaves to the screens) and tells onHiddenChange at once, so that the
    // screens' safe areas follow before anyone reads them.
    void setHidden(bool hidden) override;
    std::function<void()> onHiddenChange;

private:
    std::vector<std::shared_ptr<UITabBarItem>> items_;
    std::vector<std::shared_ptr<UIView>> buttons_;
    UITabBarItem* selected_ = nullptr;
};

} // namespace lv
