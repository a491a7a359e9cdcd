/*
 * Answers small, unrelated requests through static methods. A file name is reduced to a lower-case
 * extension, which picks a media type, then a glyph and finally an image. The address lookup
 * gathers the interface list and the default route first and leaves the choice to a function that
 * works on plain data. A notice is accepted or dropped on the calling thread, and its banner is
 * built later on the main queue. What lasts between calls is the time of the last accepted notice
 * and the image source, each behind its own mutex, and the speech synthesizer.
 */
#include "shell/LVHelper.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <unicode/calendar.h>
#include <unicode/dtitvfmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/media/AVSpeechSynthesizer.h"
#include "platform/ui/NoticeBanner.h"
#include "platform/ui/UIImpactFeedbackGenerator.h"
#include "platform/ui/UIScreen.h"
#include "shell/KeyWindow.h"

namespace lv {

namespace {

constexpr const char* kTag = "LVHelper";

// The cell-thumbnail colours of the theme.
constexpr UIColor kCellThumbFore{0.55, 0.58, 0.62, 1};
constexpr UIColor kCellThumbBkgrd{0.93, 0.94, 0.95, 1};

// Changes A to Z alone, so UTF-8 bytes pass through untouched and the result does not depend on
// the process locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool oneOf(const std::string& ext, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), ext) != list.end();
}

// Lets a unique_ptr give the getifaddrs list back on every way out of readInterfaces; the list is
// one allocation to its user and is freed from its head.
struct IfAddrsFree {
    void operator()(ifaddrs* a) const { freeifaddrs(a); }
};

struct NotifyLimit {
    std::mutex mutex;
    // Empty before the first notice and after a reset, and then the next notice passes whatever
    // the time.
    std::optional<TimePoint> lastAccepted;
};

NotifyLimit& notifyLimit() {
    static NotifyLimit limit;
    return limit;
}

// Must be held whenever the function object returned by imageSource() is read or replaced.
std::mutex g_imageSourceMutex;
std::function<UIImage(const std::string&)>& imageSource() {
    static std::function<UIImage(const std::string&)> source;
    return source;
}

// A name from the glyph table is drawn in white at 20 by 20 and does not reach the application's
// images, even if drawing fails. No name, or a failed drawing, gives an empty image.
UIImage noticeIcon(const std::optional<std::string>& icon) {
    if (!icon) return {};
    if (auto glyph = LVHelper::noticeGlyphForIcon(*icon)) {
        auto ctx = GraphicsContext::imageContext({20, 20}, false, UIScreen::mainScreen().scale());
        if (!ctx || !LVGlyphs::draw(*ctx, *glyph, {10, 10}, 20, UIColor::whiteColor())) return {};
        return std::move(*ctx).takeImage();
    }
    // Copied under the lock but called after its release, so a source that itself calls
    // setApplicationImageSource does not deadlock.
    std::function<UIImage(const std::string&)> source;
    {
        std::lock_guard lock(g_imageSourceMutex);
        source = imageSource();
    }
    return source ? source(*icon) : UIImage::imageNamed(*icon);
}

} // namespace

std::string LVHelper::pathExtension(std::string_view name) {
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    // Cutting at the last slash keeps a dot in a folder name from counting: "v1.2/readme" leaves
    // "readme", which has no extension.
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    auto dot = name.rfind('.');
    // A leading dot marks a hidden name, so ".profile" gives "". "notes." passes this test and
    // also gives "", because substr may start right at the end.
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

MediaTypeCode LVHelper::getFileTypeByName(std::string_view name) {
    // The lists below are in lower case and matched whole, so the extension has to be lowered
    // first.
    std::string ext = lower(pathExtension(name));
    if (ext.empty()) return MediaType::None;
    if (oneOf(ext, {"png", "jpg", "jpeg", "gif", "bmp", "tif", "heic"})) return MediaType::Photo;
    if (oneOf(ext, {"mp4", "mov", "flv", "avi", "rm", "rmvb", "mpg", "mpeg", "m2v", "m4v", "ts", "mkv", "asf", "wmv"}))
        return MediaType::Video;
    if (oneOf(ext, {"mp3", "m4a", "wav", "ac3", "aac", "flac"})) return MediaType::Music;
    return MediaType::None;
}

// Media types are settled first, so an extension added to both tables would get the media glyph. A
// missing or unknown extension ends at BlankDocument.
LVGlyph LVHelper::fileTypeGlyphForName(std::string_view name) {
    switch (getFileTypeByName(name)) {
    case MediaType::Music: return LVGlyph::MusicNote;
    case MediaType::Video: return LVGlyph::FilmStrip;
    case MediaType::Photo: return LVGlyph::Photo;
    default: break;
    }
    std::string ext = lower(pathExtension(name));
    if (oneOf(ext, {"doc", "docx"})) return LVGlyph::WordDocument;
    if (oneOf(ext, {"xls", "xlsx"})) return LVGlyph::Spreadsheet;
    if (oneOf(ext, {"ppt", "pptx"})) return LVGlyph::Presentation;
    if (ext == "pdf") return LVGlyph::PdfDocument;
    if (oneOf(ext, {"zip", "rar", "7z"})) return LVGlyph::Archive;
    if (ext == "m3u") return LVGlyph::BulletedList;
    if (oneOf(ext, {"plist", "strings", "xcconfig", "htm", "html"})) return LVGlyph::TextDocument;
    if (oneOf(ext, {"m", "mm", "h", "c", "cpp", "java", "php", "js"})) return LVGlyph::SourceCode;
    return LVGlyph::BlankDocument;
}

UIImage LVHelper::getFileTypeIconByName(std::string_view name, double size, CGSize imageSize, UIColor foreColor,
                                        UIColor backColor) {
    auto ctx = GraphicsContext::imageContext(imageSize, false, UIScreen::mainScreen().scale());
    if (!ctx) return {};
    ctx->fillRect({{0, 0}, imageSize}, backColor);
    CGPoint centre{imageSize.width / 2, imageSize.height / 2};
    // Drawn on a layer first: a glyph that cannot be drawn is dropped and the
    // blank document stands in for it.
    cairo_t* cr = ctx->cairo();
    cairo_push_group(cr);
    bool drawn = LVGlyphs::draw(*ctx, fileTypeGlyphForName(name), centre, size, foreColor);
    // The pop has to run whatever `drawn` says, since until then all drawing goes to the temporary
    // surface. The pattern it returns belongs to the caller, hence the wrapper.
    CairoPattern layer(cairo_pop_group(cr));
    if (drawn) {
        cairo_set_source(cr, layer.get());
        cairo_paint(cr);
    } else {
        // BlankDocument has no text, so this attempt does not depend on a font. With a size of
        // zero or less it draws nothing either, and the plain background is returned.
        LVGlyphs::draw(*ctx, LVGlyph::BlankDocument, centre, size, foreColor);
    }
    return std::move(*ctx).takeImage();
}

UIImage LVHelper::getFileTypeIconByName(std::string_view name, double size, CGSize imageSize) {
    return getFileTypeIconByName(name, size, imageSize, kCellThumbFore, kCellThumbBkgrd);
}

UIImage LVHelper::addPlayIconToImage(const UIImage& image) {
    if (!image) return {};
    CGSize size = image.size();
    // The result keeps the input's size in points but takes the screen's scale, whereas addBorder
    // keeps the scale of the image.
    auto ctx = GraphicsContext::imageContext(size, false, UIScreen::mainScreen().scale());
    if (!ctx) return {};
    ctx->drawImage(image, CGRect{{0, 0}, size});
    // A 200 by 100 image gets a symbol with a side of 60.
    double side = 0.6 * std::min(size.width, size.height);
    cairo_t* cr = ctx->cairo();
    // The symbol is drawn opaque in a group, and the alpha is then applied once to the finished
    // whole.
    cairo_push_group(cr);
    LVGlyphs::draw(*ctx, LVGlyph::CircledPlay, {size.width / 2, size.height / 2}, side, UIColor::whiteColor());
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 0.85);
    return std::move(*ctx).takeImage();
}

UIImage LVHelper::addBorder(unsigned /*borderWidth*/, const UIImage& image, UIColor color) {
    if (!image) return {};
    CGSize size = image.size();
    auto ctx = GraphicsContext::imageContext(size, false, image.scale());
    if (!ctx) return {};
    ctx->drawImage(image, CGRect{{0, 0}, size});
    ctx->strokeRect(CGRect{{0, 0}, size}, 1, color);
    return std::move(*ctx).takeImage();
}

// The system lists an interface once per address, so a name can occur several times. Entries
// without an IPv4 address are kept with that field empty, and chooseIPAddress passes over them.
std::optional<std::vector<LVHelper::NetworkInterface>> LVHelper::readInterfaces() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return std::nullopt;
    std::unique_ptr<ifaddrs, IfAddrsFree> list(raw);
    std::vector<NetworkInterface> out;
    for (ifaddrs* a = list.get(); a; a = a->ifa_next) {
        NetworkInterface entry;
        entry.name = a->ifa_name ? a->ifa_name : "";
        entry.flags = a->ifa_flags;
        // ifa_addr can be null for an interface that has no address, and the cast below is valid
        // only once the family is known to be AF_INET.
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
            char buf[INET_ADDRSTRLEN] = {};
            auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf)) entry.ipv4Address = buf;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::string LVHelper::defaultRouteInterface() {
    // A file that cannot be opened needs no check: the reads fail, the loop does not run and "" is
    // returned.
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // header
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        if (!(fields >> iface >> destination >> gateway >> flags)) continue;
        // The flags column is hexadecimal: "0003" has the lowest bit set, so the route is up. The
        // first row that is up and has an all-zero destination wins.
        unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
        if (destination == "00000000" && (f & 0x1) /* RTF_UP */) return iface;
    }
    return {};
}

// Given eth0 and then wlan0, both usable, a default route of eth0 yields the address of eth0, an
// empty one yields that of wlan0, and `wanted` = "usb0" yields "".
std::string LVHelper::chooseIPAddress(const std::vector<NetworkInterface>& interfaces,
                                      const std::string& defaultRoute, const std::string& wanted) {
    std::string last, onDefaultRoute;
    for (const auto& entry : interfaces) {
        if (entry.ipv4Address.empty()) continue;
        // Tested before the name, so even the wanted interface gives nothing while it is down.
        if (!(entry.flags & IFF_UP) || (entry.flags & IFF_LOOPBACK) || !(entry.flags & IFF_MULTICAST)) continue;
        if (!wanted.empty()) {
            if (entry.name == wanted) return entry.ipv4Address;
            continue;
        }
        // An interface with two IPv4 addresses appears twice; the first is kept here, while `last`
        // is overwritten each time.
        if (!defaultRoute.empty() && entry.name == defaultRoute && onDefaultRoute.empty())
            onDefaultRoute = entry.ipv4Address;
        last = entry.ipv4Address;
    }
    return onDefaultRoute.empty() ? last : onDefaultRoute;
}

std::string LVHelper::getIPAddress() {
    auto interfaces = readInterfaces();
    if (!interfaces) return {};
    // getenv gives null for an unset variable, from which no std::string may be built. Unset and
    // empty both mean no preference.
    const char* wanted = std::getenv("LUMIVO_INTERFACE");
    return chooseIPAddress(*interfaces, defaultRouteInterface(), wanted ? wanted : "");
}

bool LVHelper::isChina() {
    auto languages = Bundle::preferredLanguages();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "zh-Hant" passes, "en" does not.
    return !languages.empty() && languages.front().rfind("zh", 0) == 0;
}

std::int64_t LVHelper::freeSizeOfVolume(const std::string& path) {
    struct statvfs st{};
    if (statvfs(path.c_str(), &st) != 0) return 0;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Both are
    // widened before multiplying: 2,000,000 blocks of 4096 bytes make 8,192,000,000, beyond 32
    // bits.
    return std::int64_t(st.f_bavail) * std::int64_t(st.f_frsize);
}

std::int64_t LVHelper::systemFreeSize() { return freeSizeOfVolume(Sandbox::documentsPath()); }

// Names are matched with their case: "OK" is found, while "ok" gives nullopt and is then looked up
// as an application image.
std::optional<LVGlyph> LVHelper::noticeGlyphForIcon(std::string_view icon) {
    if (icon == "error") return LVGlyph::CircledCross;
    if (icon == "OK") return LVGlyph::CheckMark;
    if (icon == "info") return LVGlyph::CircledInfo;
    if (icon == "alert") return LVGlyph::CircledExclamation;
    if (icon == "help") return LVGlyph::QuestionMark;
    if (icon == "warning") return LVGlyph::Bell;
    if (icon == "tips") return LVGlyph::LightBulb;
    if (icon == "thanks") return LVGlyph::Heart;
    return std::nullopt;
}

// An empty function brings back UIImage::imageNamed, because noticeIcon tests the source before
// calling it.
void LVHelper::setApplicationImageSource(std::function<UIImage(const std::string&)> source) {
    std::lock_guard lock(g_imageSourceMutex);
    imageSource() = std::move(source);
}

void LVHelper::resetNotifyLimit() {
    std::lock_guard lock(notifyLimit().mutex);
    notifyLimit().lastAccepted.reset();
}

void LVHelper::showNotify(const std::string& text, const std::optional<std::string>& icon) {
    {
        NotifyLimit& limit = notifyLimit();
        // Test and update share one lock, so of two threads calling at the same moment only one
        // passes.
        std::lock_guard lock(limit.mutex);
        TimePoint now = RunLoop::main().now();
        // After a notice at 10.0 s, one at 10.9 s is dropped and one at 11.0 s passes. A dropped
        // call leaves the time alone, so a steady stream cannot hold notices back for good.
        if (limit.lastAccepted && now - *limit.lastAccepted < seconds(1.0)) return;
        limit.lastAccepted = now;
    }
    dispatchMainAsync([text, icon] {
        // Tested when the banner is due, after the limit was claimed, so a notice suppressed here
        // still blocks others for its second.
        if (KeyWindow::IsLandscape()) return;
        NoticeBannerContent banner;
        banner.title = text;
        banner.iconName = icon.value_or("");
        banner.accessoryImage = noticeIcon(icon);
        banner.duration = 2.0;
        NoticeBanner::show(banner);
    });
}

void LVHelper::speak(const std::string& text) {
    // One synthesizer for the process, so speech is not cut off when this returns.
    static AVSpeechSynthesizer synthesizer;
    AVSpeechUtterance utterance;
    utterance.speechString = text;
    synthesizer.speakUtterance(utterance);
}

void LVHelper::lightVibrate() {
    UIImpactFeedbackGenerator generator(UIImpactFeedbackStyle::Light);
    generator.prepare();
    generator.impactOccurred();
}

void LVHelper::mediumVibrate() {
    UIImpactFeedbackGenerator generator(UIImpactFeedbackStyle::Medium);
    generator.prepare();
    generator.impactOccurred();
}

std::string LVHelper::getDateIntervalStringFrom(Date from, Date to, unsigned dateStyle) {
    return getDateIntervalStringFrom(from, to, dateStyle, Date::now(), "", "");
}

std::string LVHelper::getDateIntervalStringFrom(Date from, Date to, unsigned /*dateStyle*/, Date now,
                                                const std::string& locale, const std::string& timeZone) {
    // ICU counts milliseconds since 1970, Date gives seconds.
    auto millis = [](Date d) { return UDate(d.timeIntervalSince1970() * 1000.0); };
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale loc = locale.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(locale.c_str());
    // An unknown zone name does not fail: ICU returns a zone that behaves as GMT.
    std::unique_ptr<icu::TimeZone> zone(timeZone.empty() ? icu::TimeZone::createDefault()
                                                         : icu::TimeZone::createTimeZone(timeZone.c_str()));
    // The calendar takes ownership of the zone it is given, so it gets a clone; the original is
    // needed for the format below.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone->clone(), loc, status));
    if (U_FAILURE(status) || !calendar) return {};
    // ICU calls do nothing once `status` holds a failure, so one check after the group is enough.
    calendar->setTime(millis(from), status);
    int fromEra = calendar->get(UCAL_ERA, status), fromYear = calendar->get(UCAL_YEAR, status);
    calendar->setTime(millis(now), status);
    int nowEra = calendar->get(UCAL_ERA, status), nowYear = calendar->get(UCAL_YEAR, status);
    if (U_FAILURE(status)) return {};
    // The era is compared too, since in some calendars, such as the Japanese one, year numbers
    // restart with each era.
    const bool thisYear = fromEra == nowEra && fromYear == nowYear;
    // A skeleton names the wanted fields; their order and punctuation come from the locale.
    icu::UnicodeString skeleton(thisYear ? "dMMM" : "ydMMM");
    std::unique_ptr<icu::DateIntervalFormat> format(icu::DateIntervalFormat::createInstance(skeleton, loc, status));
    if (U_FAILURE(status) || !format) {
        Log::warning(kTag, "no date-interval format: %s", u_errorName(status));
        return {};
    }
    // Must be the zone of the calendar above, or a moment near New Year could be counted in one
    // year and printed in another.
    format->setTimeZone(*zone);
    icu::DateInterval interval(millis(from), millis(to));
    icu::UnicodeString text;
    icu::FieldPosition position;
    format->format(&interval, text, position, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace lv
