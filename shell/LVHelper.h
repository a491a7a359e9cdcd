#pragma once
// Small jobs every subsystem shares: the media type of a file name, file-type
// icons and image overlays, the device's IPv4 address, free space, the
// language test for regional pages, the rate-limited notice banner, speech,
// haptics and date-interval text. Class methods only.
//
// Threads: getFileTypeByName, fileTypeGlyphForName, getIPAddress, isChina and
// systemFreeSize are safe anywhere; showNotify may be called from any thread
// (the banner is built on the main queue); the image methods and haptics run
// on the main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "shell/LVGlyphs.h"
#include "shell/MediaTypeCode.h"

namespace lv {

class LVHelper {
public:
    // 1 photo, 2 video, 3 music by the extension (any case); 0 for anything else.
    static MediaTypeCode getFileTypeByName(std::string_view name);
    // The extension of the last path component, as written ("" when there is none).
    static std::string pathExtension(std::string_view name);

    static LVGlyph fileTypeGlyphForName(std::string_view name);
    // The glyph at `size` points in `foreColor`, centred on `backColor`, in an
    // image of `imageSize` points at the screen's scale.
    static UIImage getFileTypeIconByName(std::string_view name, double size, CGSize imageSize, UIColor foreColor,
                                         UIColor backColor);
    static UIImage getFileTypeIconByName(std::string_view name, double size, CGSize imageSize);
    // The image with a white circled play symbol over it (0.6 of its shorter side, alpha 0.85).
    static UIImage addPlayIconToImage(const UIImage& image);
    // The image with a 1-point rectangle stroked along its bounds.
    static UIImage addBorder(unsigned borderWidth, const UIImage& image, UIColor color);

    struct NetworkInterface {
        std::string name;
        unsigned flags = 0;       // IFF_* of the interface
        std::string ipv4Address;  // dotted; empty for entries that are not IPv4
    };
    // The dotted IPv4 address other devices on the network reach us at; "" when none.
    static std::string getIPAddress();
    // The choice behind getIPAddress: among entries that are up, IPv4, not
    // loopback and multicast-capable, the interface named `wanted` when that is
    // set (and then no other); else the interface of the default route; else the
    // last such entry.
    static std::string chooseIPAddress(const std::vector<NetworkInterface>& interfaces,
                                       const std::string& defaultRouteInterface, const std::string& wanted);
    // The system's list (getifaddrs); nullopt when it cannot be read.
    static std::optional<std::vector<NetworkInterface>> readInterfaces();
    // The interface of the IPv4 default route ("" when none), from /proc/net/route.
    static std::string defaultRouteInterface();

    // True when the first preferred language (the "AppleLanguages" default) begins with "zh".
    static bool isChina();

    // Free bytes of the volume that holds the documents folder; 0 when unreadable.
    static std::int64_t systemFreeSize();
    static std::int64_t freeSizeOfVolume(const std::string& path);

    // A transient banner with `text` and the icon named by `icon`; dropped
    // within 1 s of the last accepted one, and not shown in landscape.
    static void showNotify(const std::string& text, const std::optional<std::string>& icon);
    // The glyph an icon name stands for; nullopt for names that are not in the table.
    static std::optional<LVGlyph> noticeGlyphForIcon(std::string_view icon);
    // Where banner icons that are not glyphs come from; by default the
    // application's images (UIImage::imageNamed).
    static void setApplicationImageSource(std::function<UIImage(const std::string&)> source);
    static void resetNotifyLimit();

    static void speak(const std::string& text);
    static void lightVibrate();
    static void mediumVibrate();

    // "d MMM"-style interval text, with the year only when `from` is not in the
    // current calendar year. The date style is accepted as the formatter's; the
    // template decides the format.
    static std::string getDateIntervalStringFrom(Date from, Date to, unsigned dateStyle);
    // The same with the clock, locale ("en_US") and time zone ("Europe/Berlin") given; empty means the process's.
    static std::string getDateIntervalStringFrom(Date from, Date to, unsigned dateStyle, Date now,
                                                 const std::string& locale, const std::string& timeZone);
};

} // namespace lv
