// The "Playing on TV" poster the page script shows in place of a video that
// plays on the TV: the bundle picture with the text drawn on it, kept in the
// cache folder for the media server to serve.
#include <pango/pangocairo.h>

#include <filesystem>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/TextLayout.h"
#include "shell/LVDataCenter.h"
#include "shell/LVUIStyle.h"
#include "web/screens/LVWebMediaViewController.h"

namespace lv {

namespace {

constexpr double kLineSpacing = 15;

} // namespace

UIImage LVWebMediaViewController::drawTextOnImage(const std::string& text, const UIImage& image) {
    CGSize size = image.size();
    auto context = GraphicsContext::imageContext(size, false, image.scale());
    if (!context) return image;
    context->drawImage(image, CGRect{{0, 0}, size});

    TextStyle style;
    style.font = LVUIStyle::boldFontOfSize(32);
    style.alignment = NSTextAlignment::Center;
    style.lineBreakMode = NSLineBreakMode::ByWordWrapping;
    style.numberOfLines = 0;
    auto layoutIn = [&](UIColor color) {
        style.color = color;
        TextLayout layout(NSAttributedString(text), style, size.width);
        pango_layout_set_spacing(layout.layout(), int(kLineSpacing * PANGO_SCALE));
        return layout;
    };
    TextLayout black = layoutIn(UIColor::blackColor());
    int inkWidth = 0, inkHeight = 0;
    pango_layout_get_size(black.layout(), &inkWidth, &inkHeight);
    const double textHeight = double(inkHeight) / PANGO_SCALE;
    const CGRect box{{2, (size.height - textHeight) / 2 - 30}, {size.width, 2 * textHeight}};

    cairo_t* cr = context->cairo();
    auto drawAt = [&](const TextLayout& layout, CGRect rect) {
        cairo_save(cr);
        cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
        cairo_clip(cr);
        cairo_move_to(cr, rect.minX(), rect.minY());
        pango_cairo_show_layout(cr, layout.layout());
        cairo_restore(cr);
    };
    drawAt(black, box);
    TextLayout white = layoutIn(UIColor::whiteColor());
    drawAt(white, CGRect{{box.minX() - 2, box.minY() - 2}, box.size});
    return context->makeImage();
}

bool LVWebMediaViewController::makePosterIfNeeded() {
    namespace fs = std::filesystem;
    const fs::path file = fs::path(LVDataCenter::ourCachePath()) / kPosterFileName;
    std::error_code ec;
    if (fs::exists(file, ec)) return true;
    std::string bundled = Bundle::mainBundle().pathForResource("images/play_on_tv", "jpg");
    if (bundled.empty()) bundled = Bundle::mainBundle().pathForResource("play_on_tv", "jpg");
    if (bundled.empty()) return false;
    UIImage picture = UIImage::imageWithContentsOfFile(bundled);
    if (!picture.CGImage()) return false;
    UIImage poster = drawTextOnImage(NSLocalizedString("Playing on TV"), picture);
    auto jpeg = UIImageJPEGRepresentation(poster, 0.8);
    if (!jpeg) return false;
    fs::create_directories(file.parent_path(), ec);
    // Written whole or not at all: a cut write would otherwise stay, as a
    // poster that exists is never made again.
    std::string error;
    if (!AtomicFile::write(file.string(), std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()),
                           &error)) {
        Log::warning("WebMedia", "cannot write the poster %s: %s", file.c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace lv
