#pragma once
// The traits a view draws for: light or dark style, idiom, size classes, scale.
#include "platform/ui/UIScreen.h"

namespace lv {

enum class UIUserInterfaceStyle { Unspecified = 0, Light = 1, Dark = 2 };
enum class UIUserInterfaceSizeClass { Unspecified = 0, Compact = 1, Regular = 2 };

struct UITraitCollection {
    UIUserInterfaceStyle userInterfaceStyle = UIUserInterfaceStyle::Light;
    UIUserInterfaceIdiom userInterfaceIdiom = UIUserInterfaceIdiom::Phone;
    UIUserInterfaceSizeClass horizontalSizeClass = UIUserInterfaceSizeClass::Compact;
    UIUserInterfaceSizeClass verticalSizeClass = UIUserInterfaceSizeClass::Regular;
    double displayScale = 3;
    bool operator==(const UITraitCollection&) const = default;
    bool isDark() const { return userInterfaceStyle == UIUserInterfaceStyle::Dark; }
};

} // namespace lv
