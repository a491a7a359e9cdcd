#pragma once
// The application's look: bar, banner, progress, alert and HUD appearance
// defaults installed at launch, the theme fonts ("CenturyGothic", drawn with
// the free family the resources' alias table names; system fonts for Chinese,
// Japanese and Korean users), table-cell styles, two small view animations
// and image tinting. Colours are the resources' named colours ("Color.*",
// each with a light and a dark value). Class operations only.
//
// Main thread only (isCJKLanguage may be read anywhere).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIView.h"

namespace lv {

// Written once at launch: YES when the first preferred language begins with
// "zh", "ja" or "ko"; the theme then uses system fonts.
inline std::atomic<bool> isCJKLanguage{false};

class LVUIStyle {
public:
    static constexpr const char* kFontRegular = "CenturyGothic";
    static constexpr const char* kFontBold = "CenturyGothic-Bold";
    static constexpr const char* kFontItalic = "CenturyGothic-Italic";

    // NO: themed navigation bars for the whole application; YES: the default look.
    static void setNavBarStyle(bool systemDefault);
    // Themed toolbars and tab bars.
    static void setBottomBarStyle();
    // Themed notice banners (which from now on draw on the key window),
    // circular progress views, alert views and HUD progress.
    static void setGlobalStyle();

    static UIFont navbarTitleFont();
    // Removes bar tint, tint and title attributes from that bar.
    static void clearStyleForNavbar(UINavigationBar& bar);

    // Fonts, colours and truncation of a cell's text and detail labels
    // (either may be null).
    static void initTableCellStyle(UILabel* textLabel, UILabel* detailTextLabel);
    // Any cell with textLabel() and detailTextLabel().
    template <class Cell>
    static void initTableCellStyle(Cell& cell) {
        initTableCellStyle(partOf(cell.textLabel()), partOf(cell.detailTextLabel()));
    }
    // YES: rounded corners, clipping and a one-pixel border in
    // "Color.CellThumbBorder"; NO: no clipping and no border (the corners stay).
    static void initTableCellImageView(UIImageView* imageView, bool withBorder);
    template <class Cell>
    static void initTableCellImageView(Cell& cell, bool withBorder) {
        initTableCellImageView(partOf(cell.imageView()), withBorder);
    }

    static UIFont fontOfSize(double size);
    static UIFont boldFontOfSize(double size);
    static UIFont italicFontOfSize(double size);

    // Fades the view out and in twice ("animateOpacity", taken off after 1 s).
    static void pulseAnimationOnView(UIView* view);
    // Grows the view from a scale of 0.01 to its size in 0.3 s.
    static void zoomInAnimationOnView(UIView* view);

    // The image's shape filled with `color`, blended with the image by the
    // platform's blend mode number (0 normal, 3 overlay; 0...15 as the
    // platform numbers them; others draw as normal). Nil for a nil image.
    static UIImage blendImage(const UIImage& image, UIColor color, std::int32_t blendMode);

    // A named colour of the theme; grey (and one log line) when the resources lack it.
    static UIColor color(std::string_view name);

private:
    template <class T>
    static T* partOf(T* p) { return p; }
    template <class T>
    static T* partOf(T& r) { return &r; }
    template <class T>
    static T* partOf(const std::shared_ptr<T>& p) { return p.get(); }
};

} // namespace lv
