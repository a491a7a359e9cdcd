// System symbols: the names the screens ask for, drawn from the desktop's
// symbolic icon theme (Adwaita) with librsvg, or from our own drawings in
// the resources ("symbols/<name>.svg") where the theme has no such icon.
// The symbols come as template images, so the view showing one tints its
// shape. Every name the screens use is listed in the resources'
// "SystemSymbols.txt"; a test draws each.
#include <librsvg/rsvg.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/Cairo.h"
#include "platform/graphics/UIImage.h"

namespace lv {

namespace {

// The symbol map, one row a symbol: its name, the theme's icon that draws it
// (or "symbols/<file>" of our own drawings in the resources, where the theme
// has none that looks like the symbol), and what a person sees in it. A test
// checks every name the screens use against this table and that symbols of
// different things draw differently.
struct SymbolRow {
    // Either a theme icon's bare name or a path beginning with "symbols/". "go-next" is looked up
    // as go-next-symbolic.svg in the theme; "symbols/book" is asked of the bundle with the type
    // svg.
    const char* icon;
    // Handed out by systemSymbolDrawing. Names that share an icon, such as "cloud" and
    // "cloud.fill", carry the same text.
    const char* draws;
};

// The table is built on the first call, under the language's guard for local statics, and is const
// from then on, so lookups from several threads need no lock and iterators into it stay valid.
const std::map<std::string, SymbolRow>& symbolTable() {
    static const std::map<std::string, SymbolRow> table = {
        {"airplayvideo", {"video-display", "a screen"}},
        {"arrow.clockwise", {"view-refresh", "a clockwise arrow"}},
        {"backward.fill", {"media-seek-backward", "two triangles pointing back"}},
        {"book", {"symbols/book", "an open book"}},
        {"bookmark", {"user-bookmarks", "a bookmark ribbon"}},
        {"camera", {"camera-photo", "a photo camera"}},
        {"checkmark", {"object-select", "a check mark"}},
        {"checkmark.circle", {"symbols/checkmark.circle", "a check mark in a ring"}},
        {"chevron.backward", {"go-previous", "a chevron pointing back"}},
        {"chevron.down.circle.fill", {"symbols/chevron.down.circle.fill", "a disc with a downward chevron"}},
        {"chevron.forward", {"go-next", "a chevron pointing forward"}},
        {"cloud", {"weather-overcast", "a cloud"}},
        {"cloud.fill", {"weather-overcast", "a cloud"}},
        {"delete.left.fill", {"edit-clear", "a backspace key"}},
        {"doc", {"text-x-generic", "a page"}},
        {"doc.on.clipboard", {"edit-paste", "a clipboard"}},
        {"doc.on.doc", {"edit-copy", "two pages"}},
        {"ellipsis.circle", {"symbols/ellipsis.circle", "three dots in a ring"}},
        {"exclamationmark.triangle", {"dialog-warning", "an exclamation mark in a triangle"}},
        {"eye", {"view-reveal", "an eye"}},
        {"film", {"symbols/film", "a strip of film"}},
        {"film.fill", {"symbols/film.fill", "a strip of film, filled"}},
        {"folder", {"folder", "a folder"}},
        {"folder.badge.plus", {"folder-new", "a folder with a plus"}},
        {"folder.fill", {"folder", "a folder"}},
        {"forward.fill", {"media-seek-forward", "two triangles pointing forward"}},
        {"gearshape", {"emblem-system", "a gear"}},
        {"gearshape.fill", {"emblem-system", "a gear"}},
        {"house", {"user-home", "a house"}},
        {"house.fill", {"go-home", "a house"}},
        {"list.star", {"symbols/list.star", "a list with stars for bullets"}},
        {"lock", {"changes-prevent", "a closed padlock"}},
        {"lock.fill", {"changes-prevent", "a closed padlock"}},
        {"lock.open", {"changes-allow", "an open padlock"}},
        {"lock.slash.fill", {"symbols/lock.slash.fill", "a padlock struck through"}},
        {"magnifyingglass", {"system-search", "a magnifying glass"}},
        {"mic", {"audio-input-microphone", "a microphone"}},
        {"minus.square", {"symbols/minus.square", "a minus in a rounded square"}},
        {"music.note", {"emblem-music", "a pair of notes"}},
        {"music.note.list", {"symbols/music.note.list", "a list beside a note"}},
        {"network", {"symbols/network", "a globe"}},
        {"paintbrush.pointed", {"applications-graphics", "a brush over a palette"}},
        {"paintpalette", {"preferences-color", "a palette of colours"}},
        {"pause.fill", {"media-playback-pause", "two bars"}},
        {"pencil", {"document-edit", "a pencil"}},
        {"photo", {"image-x-generic", "a framed landscape"}},
        {"photo.fill", {"image-x-generic", "a framed landscape"}},
        {"photo.fill.on.rectangle.fill", {"folder-pictures", "a framed landscape"}},
        {"photo.on.rectangle", {"folder-pictures", "a framed landscape"}},
        {"photo.stack", {"symbols/photo.stack", "a photo on a stack"}},
        {"photo.stack.fill", {"symbols/photo.stack.fill", "a photo on a stack, filled"}},
        {"play.fill", {"media-playback-start", "a triangle pointing forward"}},
        {"plus", {"list-add", "a plus"}},
        {"plus.square", {"symbols/plus.square", "a plus in a rounded square"}},
        {"questionmark.circle", {"symbols/questionmark.circle", "a question mark in a ring"}},
        {"speaker.wave.1.fill", {"audio-volume-low", "a speaker with one wave"}},
        {"speaker.wave.3.fill", {"audio-volume-high", "a speaker with three waves"}},
        {"square.and.arrow.down", {"document-save", "an arrow down onto a tray"}},
        {"square.and.arrow.up", {"send-to", "an arrow up out of a box"}},
        {"square.stack.3d.up", {"symbols/square.stack.3d.up", "three stacked layers"}},
        {"square.stack.3d.up.fill", {"symbols/square.stack.3d.up.fill", "three stacked layers, the top one filled"}},
        {"star", {"non-starred", "a star outline"}},
        {"star.fill", {"starred", "a filled star"}},
        {"stop.fill", {"media-playback-stop", "a square"}},
        {"trash", {"user-trash", "a bin"}},
        {"trash.fill", {"user-trash", "a bin"}},
        {"video", {"camera-video", "a video camera"}},
        {"xmark", {"window-close", "a cross"}},
        {"xmark.circle", {"symbols/xmark.circle", "a cross in a ring"}},
    };
    return table;
}

// Pixels per point for images made from now on. It is atomic because it can be set on one thread
// while another is drawing a symbol.
std::atomic<double> gSymbolScale{3};

// The prefix that sends an icon to the resources instead of the theme; a table row for one of our
// own drawings must start with it.
constexpr std::string_view kOwnSymbols = "symbols/";

// Finds the SVG file for a table icon. A theme icon costs a directory scan, so its result is kept
// for the life of the process; an empty string means that no file was found.
std::string iconPath(const char* icon) {
    // Our own drawings return before the lock and the cache. The prefix stays part of the name the
    // bundle is asked for.
    if (std::string_view(icon).starts_with(kOwnSymbols)) return Bundle::mainBundle().pathForResource(icon, "svg");
    static std::mutex mutex;
    static std::map<std::string, std::string> found;
    // Held through the scan as well as the lookup, so two threads wanting the same icon do not
    // both search the disk.
    std::lock_guard lock(mutex);
    auto it = found.find(icon);
    // The remembered answer may be empty: an icon that was missing once is not searched for again,
    // even if the theme is installed while the program runs.
    if (it != found.end()) return it->second;
    std::string file = std::string(icon) + "-symbolic.svg";
    std::string result;
    const std::filesystem::path root = "/usr/share/icons/Adwaita";
    // With an error code, testing or opening a directory that is missing or unreadable does not
    // throw; it is passed over as if it held nothing.
    std::error_code ec;
    // The theme keeps its icons one level down, in a folder for each category, as in
    // symbolic/actions/go-next-symbolic.svg. A match under "scalable" wins over one under
    // "symbolic".
    for (const char* dir : {"scalable", "symbolic"}) {
        std::filesystem::path base = root / dir;
        if (!std::filesystem::is_directory(base, ec)) continue;
        for (const auto& sub : std::filesystem::directory_iterator(base, ec)) {
            if (std::filesystem::exists(sub.path() / file, ec)) {
                result = (sub.path() / file).string();
                break;
            }
        }
        // The break above leaves only the inner loop; this one keeps the second directory from
        // replacing a match.
        if (!result.empty()) break;
    }
    found[icon] = result;
    return result;
}

// Logs a symbol's first problem and drops later ones, even with another reason, because only the
// name is remembered. This keeps a view that redraws from filling the log. The text in why is used
// only during the call, so callers may free it afterwards.
void reportOnce(const std::string& name, const char* why) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    if (reported.insert(name).second) Log::warning("UIImage", "system symbol \"%s\": %s", name.c_str(), why);
}

} // namespace

// Zero, negative, infinite and NaN scales are ignored and the previous one stays; NaN fails the
// first comparison. Images already made keep the scale they were drawn with.
void UIImage::setSymbolScale(double scale) {
    if (scale > 0 && std::isfinite(scale)) gSymbolScale = scale;
}

// Answers from the table alone. A true result does not promise that the icon's file exists, so
// systemImageNamed can still return an empty image.
bool UIImage::hasSystemSymbol(const std::string& name) { return symbolTable().count(name) != 0; }

std::string UIImage::systemSymbolDrawing(const std::string& name) {
    auto it = symbolTable().find(name);
    return it == symbolTable().end() ? std::string() : std::string(it->second.draws);
}

// Goes from name to table row to file path, then draws the SVG into a new square bitmap. Only the
// path is cached, so each call loads and draws the file again. An unknown name, a missing or
// unreadable file or a failed bitmap allocation gives an empty image.
UIImage UIImage::systemImageNamed(const std::string& name, const UIImageSymbolConfiguration& configuration) {
    auto it = symbolTable().find(name);
    if (it == symbolTable().end()) {
        reportOnce(name, "no such symbol");
        return {};
    }
    std::string path = iconPath(it->second.icon);
    if (path.empty()) {
        reportOnce(name, "no icon file for it");
        return {};
    }
    // Read once, so that the pixel size and the scale given to the image agree even if
    // setSymbolScale runs meanwhile.
    double scale = gSymbolScale;
    double points = configuration.pointSize > 0 && std::isfinite(configuration.pointSize) ? configuration.pointSize : 17;
    // At the defaults, 17 points times 3 give 51 pixels. A size of 0.1 points gives 0.3, which
    // rounds to 0 and is raised to 1 so that the bitmap is not empty.
    int px = std::max(1, int(std::lround(points * scale)));
    if (px > 4096) px = 4096;
    // GLib wants the error pointer null before a call that may set it. It is still null at the
    // render call below, since that is reached only after a successful load.
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
    if (!handle) {
        reportOnce(name, error ? error->message : "unreadable icon");
        if (error) g_error_free(error);
        return {};
    }
    auto bitmap = Bitmap::create(px, px);
    if (!bitmap) {
        // The handle is a plain GObject reference with no owner to release it, so each way out
        // after the load has to unref it.
        g_object_unref(handle);
        return {};
    }
    {
        // The scope destroys the context and the surface before the bitmap they draw into is moved
        // away below.
        CairoSurface surface = wrapBitmap(*bitmap);
        CairoContext cr(cairo_create(surface.get()));
        // librsvg scales the whole document proportionally to fit this rectangle, so an icon that
        // is not square keeps its shape.
        RsvgRectangle viewport{0, 0, double(px), double(px)};
        if (!rsvg_handle_render_document(handle, cr.get(), &viewport, &error)) {
            reportOnce(name, error ? error->message : "cannot draw the icon");
            if (error) g_error_free(error);
        }
        // Cairo may hold back drawing; the flush puts it into the bitmap's memory before the
        // pixels are used directly.
        cairo_surface_flush(surface.get());
    }
    g_object_unref(handle);
    return imageWithBitmap(std::move(*bitmap), scale).imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate).withName(name);
}

} // namespace lv
