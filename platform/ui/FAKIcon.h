#pragma once
// The icon-font image package: an icon is one character of an icon font at a
// size, with a foreground colour and an optional background, drawn as an
// image. Icon fonts are TrueType files registered with fontconfig for the
// process; drawing looks the family up there and draws only from a font of
// that family (never a fallback font's box).
//
// Threads: icons are values; registerIconFont and imageWithSize may be
// called from any thread.
#include <cairo.h>

#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIFont.h"

namespace lv {

class FAKIcon {
public:
    FAKIcon() = default;
    // `code` is the character as UTF-8 text.
    static FAKIcon iconWithCode(std::string code, const UIFont& font);

    const std::string& characterCode() const { return code_; }
    const UIFont& iconFont() const { return font_; }
    double iconFontSize() const { return font_.pointSize(); }
    void setIconFontSize(double size) { font_ = font_.fontWithSize(size); }
    // The NSForegroundColorAttributeName attribute: black when not set.
    std::optional<UIColor> foregroundColor;
    std::optional<UIColor> drawingBackgroundColor;
    // Moves the glyph from the centre of the image, in points.
    CGPoint drawingPositionAdjustment;

    // The glyph centred in an image of `size` points at the screen's scale.
    // Nil when the icon has no character or the size is empty; without the
    // icon font the image holds only the background.
    UIImage imageWithSize(CGSize size) const;
    // The glyph drawn into `cr` centred in `rect` (points of cr's user space).
    // False when no font of the icon's family is registered.
    bool drawInRect(cairo_t* cr, CGRect rect) const;

    // Adds the font file to fontconfig's application fonts and tells the
    // main thread's text layout (at once on the main thread, else through the
    // main queue); true when fontconfig took it.
    static bool registerIconFont(const std::string& path);
    // The file fontconfig draws `family` from, when a font of exactly that
    // family is known; empty otherwise.
    static std::string fileForFamily(const std::string& family);

    explicit operator bool() const { return !code_.empty(); }

private:
    std::string code_;
    UIFont font_;
};

} // namespace lv
