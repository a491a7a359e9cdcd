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

// Symbol name -> the theme's icon name, or "symbols/<file>" in the resources.
const std::map<std::string, const char*>& symbolTable() {
    static const std::map<std::string, const char*> table = {
        {"airplayvideo", "video-display"},
        {"arrow.clockwise", "view-refresh"},
        {"backward.fill", "media-seek-backward"},
        {"book", "user-bookmarks"},
        {"bookmark", "user-bookmarks"},
        {"camera", "camera-photo"},
        {"checkmark", "object-select"},
        {"checkmark.circle", "emblem-ok"},
        {"chevron.backward", "go-previous"},
        {"chevron.down.circle.fill", "go-down"},
        {"chevron.forward", "go-next"},
        {"cloud", "weather-overcast"},
        {"cloud.fill", "weather-overcast"},
        {"delete.left.fill", "edit-clear"},
        {"doc", "text-x-generic"},
        {"doc.on.clipboard", "edit-paste"},
        {"doc.on.doc", "edit-copy"},
        {"ellipsis.circle", "view-more"},
        {"exclamationmark.triangle", "dialog-warning"},
        {"eye", "view-reveal"},
        {"film", "video-x-generic"},
        {"film.fill", "video-x-generic"},
        {"folder", "folder"},
        {"folder.badge.plus", "folder-new"},
        {"folder.fill", "folder"},
        {"forward.fill", "media-seek-forward"},
        {"gearshape", "emblem-system"},
        {"gearshape.fill", "emblem-system"},
        {"house", "user-home"},
        {"house.fill", "go-home"},
        {"list.star", "symbols/list.star"},
        {"lock", "changes-prevent"},
        {"lock.fill", "changes-prevent"},
        {"lock.open", "changes-allow"},
        {"lock.slash.fill", "symbols/lock.slash.fill"},
        {"magnifyingglass", "system-search"},
        {"mic", "audio-input-microphone"},
        {"minus.square", "list-remove"},
        {"music.note", "emblem-music"},
        {"music.note.list", "folder-music"},
        {"network", "network-workgroup"},
        {"paintbrush.pointed", "applications-graphics"},
        {"paintpalette", "preferences-color"},
        {"pause.fill", "media-playback-pause"},
        {"pencil", "document-edit"},
        {"photo", "image-x-generic"},
        {"photo.fill", "image-x-generic"},
        {"photo.fill.on.rectangle.fill", "folder-pictures"},
        {"photo.on.rectangle", "folder-pictures"},
        {"photo.stack", "emblem-photos"},
        {"photo.stack.fill", "emblem-photos"},
        {"play.fill", "media-playback-start"},
        {"plus", "list-add"},
        {"plus.square", "list-add"},
        {"questionmark.circle", "help-about"},
        {"speaker.wave.1.fill", "audio-volume-low"},
        {"speaker.wave.3.fill", "audio-volume-high"},
        {"square.and.arrow.down", "document-save"},
        {"square.and.arrow.up", "send-to"},
        {"square.stack.3d.up", "network-server"},
        {"square.stack.3d.up.fill", "network-server"},
        {"star", "starred"},
        {"star.fill", "starred"},
        {"stop.fill", "media-playback-stop"},
        {"trash", "user-trash"},
        {"trash.fill", "user-trash"},
        {"video", "camera-video"},
        {"xmark", "window-close"},
        {"xmark.circle", "window-close"},
    };
    return table;
}

std::atomic<double> gSymbolScale{3};

constexpr std::string_view kOwnSymbols = "symbols/";

std::string iconPath(const char* icon) {
    if (std::string_view(icon).starts_with(kOwnSymbols)) return Bundle::mainBundle().pathForResource(icon, "svg");
    static std::mutex mutex;
    static std::map<std::string, std::string> found;
    std::lock_guard lock(mutex);
    auto it = found.find(icon);
    if (it != found.end()) return it->second;
    std::string file = std::string(icon) + "-symbolic.svg";
    std::string result;
    const std::filesystem::path root = "/usr/share/icons/Adwaita";
    std::error_code ec;
    for (const char* dir : {"scalable", "symbolic"}) {
        std::filesystem::path base = root / dir;
        if (!std::filesystem::is_directory(base, ec)) continue;
        for (const auto& sub : std::filesystem::directory_iterator(base, ec)) {
            if (std::filesystem::exists(sub.path() / file, ec)) {
                result = (sub.path() / file).string();
                break;
            }
        }
        if (!result.empty()) break;
    }
    found[icon] = result;
    return result;
}

void reportOnce(const std::string& name, const char* why) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    if (reported.insert(name).second) Log::warning("UIImage", "system symbol \"%s\": %s", name.c_str(), why);
}

} // namespace

void UIImage::setSymbolScale(double scale) {
    if (scale > 0 && std::isfinite(scale)) gSymbolScale = scale;
}

bool UIImage::hasSystemSymbol(const std::string& name) { return symbolTable().count(name) != 0; }

UIImage UIImage::systemImageNamed(const std::string& name, const UIImageSymbolConfiguration& configuration) {
    auto it = symbolTable().find(name);
    if (it == symbolTable().end()) {
        reportOnce(name, "no such symbol");
        return {};
    }
    std::string path = iconPath(it->second);
    if (path.empty()) {
        reportOnce(name, "no icon file for it");
        return {};
    }
    double scale = gSymbolScale;
    double points = configuration.pointSize > 0 && std::isfinite(configuration.pointSize) ? configuration.pointSize : 17;
    int px = std::max(1, int(std::lround(points * scale)));
    if (px > 4096) px = 4096;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
    if (!handle) {
        reportOnce(name, error ? error->message : "unreadable icon");
        if (error) g_error_free(error);
        return {};
    }
    auto bitmap = Bitmap::create(px, px);
    if (!bitmap) {
        g_object_unref(handle);
        return {};
    }
    {
        CairoSurface surface = wrapBitmap(*bitmap);
        CairoContext cr(cairo_create(surface.get()));
        RsvgRectangle viewport{0, 0, double(px), double(px)};
        if (!rsvg_handle_render_document(handle, cr.get(), &viewport, &error)) {
            reportOnce(name, error ? error->message : "cannot draw the icon");
            if (error) g_error_free(error);
        }
        cairo_surface_flush(surface.get());
    }
    g_object_unref(handle);
    return imageWithBitmap(std::move(*bitmap), scale).imageWithRenderingMode(UIImageRenderingMode::AlwaysTemplate).withName(name);
}

} // namespace lv
