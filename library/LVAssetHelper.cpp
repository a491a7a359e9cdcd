/*
 * Reads the photo library's albums and moment lists into lists of records and serves them as the
 * folders below "$/Photos", where a path holds a kind and then a position in that kind's list. The
 * loaders build a new list without holding the mutex and then swap it in under the lock; readers
 * copy the shared pointer under the same lock and keep using that list while a reload replaces it.
 * Until a loader has run, its list is null and its folder reads as empty. The rest works on single
 * assets: it makes the server ID and file name from the size settings, finds the asset again from
 * such an ID, measures it and draws its thumbnail.
 */
#include "library/LVAssetHelper.h"

#include <sys/stat.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathComponents.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Cairo.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/media/PHImageManager.h"
#include "shell/LVDataCenter.h"
#include "shell/NotificationNames.h"
#include "shell/SettingsKeys.h"

namespace lv {
namespace {

constexpr const char* kTag = "AssetHelper";

std::vector<std::string> splitPath(const std::string& path) { return lv::pathComponents(path); }

// The number a path component stands for, read as the platform reads an
// integer out of text: leading spaces, a sign, digits; 0 when there are none.
long intValue(const std::string& s) {
    // Text without a leading number gives 0, so a component such as "abc" names the first kind or
    // the first record. Digits are read up to the first other character: "12x" gives 12.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Stops a long run of digits from overflowing v; the number is then already past the end
        // of a list, so the digits left out do not matter.
        if (v > 100000000000L) break;  // far beyond any list
        v = v * 10 + (s[i] - '0');
    }
    return negative ? -v : v;
}

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty: an empty one is found at each position and the
// loop would not end.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, and a char of a UTF-8 sequence
    // can be negative; hence the cast.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The last component without its extension, as the platform deletes a path extension.
std::string deletingPathExtension(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot in an earlier folder or at the very start of the last name begins no extension:
    // "a.b/c" and "a/.c" come back whole.
    if (dot == std::string::npos || dot <= nameStart) return path;
    return path.substr(0, dot);
}

std::string formatDate(PHDate date, const char* format) {
    // Rounds down, so that a date before 1970 falls into the right second: -0.5 becomes -1, where
    // a plain cast would give 0.
    std::time_t t = std::time_t(std::floor(date.timeIntervalSince1970()));
    // localtime_r fills a caller's struct, so threads formatting dates at the same time do not
    // share a buffer as they would with localtime.
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[128];
    // strftime returns 0 when the text does not fit; the result is then an empty string, and the
    // buffer's content is not read.
    size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// The date in an ICU format of the user's locale; strftime's `fallback` without one.
std::string icuDateText(std::unique_ptr<icu::DateFormat> format, PHDate date, const char* fallback) {
    if (!format) return formatDate(date, fallback);
    icu::UnicodeString text;
    // ICU counts milliseconds since 1970, the date gives seconds.
    format->format(UDate(date.timeIntervalSince1970() * 1000.0), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The date alone in the full style of the user's locale ("Monday, August 15, 2022").
std::string fullDateText(PHDate date) {
    // The ICU factory hands over ownership of the format, or null when it cannot make one; a null
    // reaches icuDateText, which then uses the strftime pattern.
    return icuDateText(std::unique_ptr<icu::DateFormat>(
                           icu::DateFormat::createDateInstance(icu::DateFormat::kFull, icu::Locale::getDefault())),
                       date, "%A, %B %-d, %Y");
}

std::string localized(const std::string& key) { return NSLocalizedString(key); }

// The bundle's stand-in picture for an asset that gives none.
UIImage placeholderPhoto() { return UIImage::imageNamed("thumb_photo"); }

// The default case has to agree with listForKind: an unknown kind gets the title of the shared
// albums because it also gets their list.
const char* kindTitleKey(long kind) {
    switch (kind) {
    case AssetGroupKindSmartAlbums: return "PHOTOS_Albums";
    case AssetGroupKindUserAlbums: return "PHOTOS_My Albums";
    case AssetGroupKindMomentClusters: return "PHOTOS_Moments";
    default: return "PHOTOS_Shared";
    }
}

// The two halves of an asset's file name, the extension without its dot. The extension is empty
// when the file name has no dot.
struct PrimaryName {
    std::string stem;
    std::string ext;
};

// Takes the name from the asset's resources: "IMG_0012.HEIC" gives the stem "IMG_0012" and the
// extension "heic". An asset without resources is named after its ID, with an extension chosen by
// media type, so that it can still be served.
PrimaryName primaryName(const PHAsset& asset, const std::string& id) {
    std::vector<PHAssetResource> resources = PHAsset::assetResourcesForAsset(asset);
    PrimaryName n;
    if (resources.empty()) {
        n.stem = id;
        n.ext = asset.mediaType() == PHAssetMediaType::Image ? "jpg" : "mp4";
        return n;
    }
    // Adjustment data describes an edit and is no picture or video, so when it comes first the
    // second resource gives the name. If it is the only resource, its name is used all the same.
    const PHAssetResource& primary =
        resources[0].type == PHAssetResourceType::AdjustmentData && resources.size() >= 2 ? resources[1] : resources[0];
    const std::string& file = primary.originalFilename;
    size_t dot = file.rfind('.');
    n.stem = dot == std::string::npos ? file : file.substr(0, dot);
    n.ext = dot == std::string::npos ? std::string() : lower(file.substr(dot + 1));
    // Gives videos a prefix of their own: "IMG_0012.MOV" ends up with the stem "VID_0012".
    if (asset.mediaType() == PHAssetMediaType::Video) replaceAll(n.stem, "IMG_", "VID_");
    return n;
}

// "<stem><suffix>.<ext>": the part of the AssetServerID after the id.
std::string serverFileName(const PHAsset& asset, const std::string& id, const AssetSizeSettings& settings) {
    PrimaryName n = primaryName(asset, id);
    std::string suffix;
    if (asset.mediaType() == PHAssetMediaType::Image) {
        static const char* const kPhotoSuffix[] = {"", "_4K", "_1080", "_720"};
        // Keeps the index inside the table of four whatever number is stored; 5, for example, is
        // read as 1.
        std::int64_t p = settings.photoSizeType & 3;
        // A Live Photo, a scaled photo and a HEIC file are named as JPEG; another photo at full
        // size keeps its extension. "IMG_0012.HEIC" with size type 2 becomes "IMG_0012_1080.jpg",
        // while "IMG_0012.PNG" with type 0 becomes "IMG_0012.png".
        if ((asset.mediaSubtypes() & PHAssetMediaSubtypePhotoLive) || p != 0 || n.ext == "heic") n.ext = "jpg";
        suffix = kPhotoSuffix[p];
    } else {
        static const char* const kVideoSuffix[] = {"", "_1080", "_720", "_480", "_360"};
        static const char* const kPortraitSuffix[] = {"", "_1080_V", "_720_V", "_480_V", "_360_V"};
        // The cast comes before the remainder because a negative number would leave a negative
        // remainder and index outside the tables. A stored 7 is read as 2, "_720".
        std::uint64_t v = std::uint64_t(settings.videoSizeType) % 5;
        if (v != 0) n.ext = "mp4";
        // A video with a side of 1080 already has the size asked for, so it loses the suffix. The
        // line above has to run first: it sees the size type before the reset, so a 1080 x 1920
        // "IMG_0012.MOV" with type 1 is still named "VID_0012.mp4".
        if (v == 1 && (asset.pixelWidth() == 1080 || asset.pixelHeight() == 1080)) v = 0;
        // Matters only together with a size type other than 0, as both tables start with an empty
        // suffix.
        bool portrait = settings.rotatePortraitVideo && asset.pixelWidth() < asset.pixelHeight();
        suffix = portrait ? kPortraitSuffix[v] : kVideoSuffix[v];
    }
    return n.stem + suffix + "." + n.ext;
}

// Local identifiers contain slashes, which would split the ID into several path components.
// getAssetForSeverPath turns the dots back into slashes, so the round trip relies on identifiers
// that have no dots of their own.
std::string idForServer(const PHAsset& asset) {
    std::string id = asset.localIdentifier();
    std::replace(id.begin(), id.end(), '/', '.');
    return id;
}

} // namespace

// A snapshot of the stored settings. The overloads without a settings argument take a new one on
// each call; a caller that needs several names to agree should take one snapshot and pass it to
// each call.
AssetSizeSettings AssetSizeSettings::current() {
    UserDefaults& d = UserDefaults::standard();
    return AssetSizeSettings{d.integerForKey(SettingsKey::PhotoSizeType), d.integerForKey(SettingsKey::VideoSizeType),
                             d.boolForKey(SettingsKey::RotatePortraitVideo)};
}

// ---- shared instance ----

// Lives for the process, never destroyed, like the photo library it reads:
// server threads may still be in the middle of a request when the program exits.
LVAssetHelper& LVAssetHelper::sharedInstance() {
    // A function-local static is initialised once even when several threads arrive here together.
    static LVAssetHelper* shared = new LVAssetHelper(PHPhotoLibrary::sharedPhotoLibrary());
    return *shared;
}

LVAssetHelper::LVAssetHelper(PHPhotoLibrary& library) : library_(library) {}

// ---- identifiers and titles ----

std::string LVAssetHelper::serverIDForAsset(const PHAsset& asset) {
    return serverIDForAsset(asset, AssetSizeSettings::current());
}

// The result has the form "AB.L0.001/IMG_0012.jpg", and is empty for an empty asset. Only the part
// before the slash identifies the asset; the file name changes with the settings, but IDs made
// under different settings still lead to the same asset.
std::string LVAssetHelper::serverIDForAsset(const PHAsset& asset, const AssetSizeSettings& settings) {
    if (!asset) return {};
    std::string id = idForServer(asset);
    return id + "/" + serverFileName(asset, id, settings);
}

std::string LVAssetHelper::convertedVideoFileName(const PHAsset& asset) {
    return convertedVideoFileName(asset, AssetSizeSettings::current());
}

// Same parts as the server ID, but joined with "_" so that the result is one file name and not a
// folder and a file. The ID in front keeps apart two assets that are both called "IMG_0012".
std::string LVAssetHelper::convertedVideoFileName(const PHAsset& asset, const AssetSizeSettings& settings) {
    if (!asset) return {};
    std::string id = idForServer(asset);
    return id + "_" + serverFileName(asset, id, settings);
}

std::string LVAssetHelper::serverTitleForAsset(const PHAsset& asset) {
    if (!asset) return {};
    std::string stem = primaryName(asset, idForServer(asset)).stem;
    if (!asset.creationDate()) return stem;
    char buf[512];
    // Gives for example "IMG_0012 (2022-08-15 14:03:09)", in local time. snprintf cuts the title
    // at 511 bytes.
    std::snprintf(buf, sizeof buf, "%s (%s)", stem.c_str(),
                  formatDate(*asset.creationDate(), "%Y-%m-%d %H:%M:%S").c_str());
    return buf;
}

std::string LVAssetHelper::mediumDateTimeText(PHDate date) {
    return icuDateText(std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
                           icu::DateFormat::kMedium, icu::DateFormat::kMedium, icu::Locale::getDefault())),
                       date, "%b %-d, %Y, %-I:%M:%S %p");
}

std::string LVAssetHelper::fullStyleDateText(PHDate date) { return fullDateText(date); }

// Looks only at the component before the last: "AB.L0.001/IMG_0012.jpg" asks the library for
// "AB/L0/001". Folders in front of it are ignored, and a path with fewer than two components gives
// an empty asset.
PHAsset LVAssetHelper::getAssetForSeverPath(const std::string& path) {
    std::vector<std::string> parts = splitPath(path);
    if (parts.size() < 2) return {};
    std::string id = parts[parts.size() - 2];
    std::replace(id.begin(), id.end(), '.', '/');
    // Asks for burst and hidden assets explicitly, so that an ID made for one of them can be
    // resolved too.
    PHFetchOptions options;
    options.includeAllBurstAssets = true;
    options.includeHiddenAssets = true;
    return PHAsset::fetchAssetsWithLocalIdentifiers({id}, &options).firstObject();
}

// ---- sizes ----

std::int64_t LVAssetHelper::getAssetFileSize(const PHAsset& asset) {
    // A result of 0 also stands for "not known": for an empty asset, a photo without data, a video
    // without a file that can be examined, or a wait that ran out.
    if (!asset) return 0;
    if (asset.mediaType() == PHAssetMediaType::Image) {
        PHImageRequestOptions options;
        // The callback below writes to a local variable through a reference, so it has to run
        // before the request returns. Without this flag it could write after the function has
        // ended.
        options.synchronous = true;
        std::int64_t size = 0;
        PHImageManager::defaultManager().requestImageDataAndOrientationForAsset(
            asset, &options, [&](const std::optional<std::vector<std::uint8_t>>& data, const std::string&, int,
                                 const PHImageResultInfo&) { size = data ? std::int64_t(data->size()) : 0; });
        return size;
    }
    // The answer comes on another queue; it may come after we stopped waiting.
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::int64_t size = 0;
    };
    // The callback holds its own reference, so an answer that comes after the timeout still finds
    // the mutex and the fields alive. For the same reason it must not capture a local by
    // reference.
    auto wait = std::make_shared<Wait>();
    PHImageManager::defaultManager().requestAVAssetForVideo(
        asset, nullptr, [wait](const std::optional<PHVideoFile>& video, const PHImageResultInfo&) {
            std::int64_t size = 0;
            struct stat st {};
            // The file is examined before the lock is taken, so a slow disk does not hold up the
            // waiting thread at its deadline.
            if (video && ::stat(video->path.c_str(), &st) == 0) size = st.st_size;
            std::lock_guard<std::mutex> lock(wait->mutex);
            wait->size = size;
            wait->done = true;
            wait->cv.notify_all();
        });
    std::unique_lock<std::mutex> lock(wait->mutex);
    // The predicate covers an answer that arrived before the wait began, whose notification would
    // otherwise be missed, and wake-ups without an answer.
    if (!wait->cv.wait_for(lock, std::chrono::seconds(5), [&] { return wait->done; })) {
        Log::warning(kTag, "no size for %s within 5 s", asset.localIdentifier().c_str());
        return 0;
    }
    return wait->size;
}

// ---- thumbnails and the converting card ----

UIImage LVAssetHelper::getThumbnailForSeverPath(const std::string& serverPath) {
    // "_cvt" anywhere in the path asks for the converting card. The mark is removed before the
    // asset is looked up, so "AB.L0.001/IMG_0012_cvt.jpg" finds the same asset as
    // "AB.L0.001/IMG_0012.jpg". An unknown asset gives an empty image, not the placeholder.
    std::string path = serverPath;
    bool card = path.find("_cvt") != std::string::npos;
    replaceAll(path, "_cvt", "");
    PHAsset asset = getAssetForSeverPath(deletingPathExtension(path));
    if (!asset) return {};
    PHImageRequestOptions options;
    // Needed because the callback stores its result in a local variable of this call.
    options.synchronous = true;
    options.deliveryMode = PHImageRequestOptionsDeliveryMode::HighQualityFormat;
    options.resizeMode = PHImageRequestOptionsResizeMode::Exact;
    UIImage image;
    // The card shows the whole picture within 1920 x 1080; a plain thumbnail fills a 160 x 160
    // square, which may crop it.
    PHImageManager::defaultManager().requestImageForAsset(
        asset, card ? CGSize{1920, 1080} : CGSize{160, 160},
        card ? PHImageContentMode::AspectFit : PHImageContentMode::AspectFill, &options,
        [&](const UIImage& result, const PHImageResultInfo&) { image = result; });
    if (!image) image = placeholderPhoto();
    // The placeholder can be missing as well, so the image is checked again before text is drawn
    // on it.
    if (!card || !image) return image;
    char text[256];
    std::snprintf(text, sizeof text, "%s\n%s", localized("Converting").c_str(), localized("Please wait...").c_str());
    return LVDataCenter::getResizedImage(drawText(text, image));
}

UIImage LVAssetHelper::drawText(const std::string& text, const UIImage& image) {
    if (!image) return {};
    CGSize given = image.size();
    CGSize canvas = given;
    // Enlarges a picture only when both sides are under 720, so that the text has room. The
    // smaller factor keeps the proportions and brings the longer side to 720: 320 x 180 gives
    // min(2.25, 4) = 2.25 and a canvas of 720 x 405.
    if (canvas.width < 720 && canvas.height < 720) {
        double s = std::min(720 / canvas.width, 720 / canvas.height);
        canvas = {canvas.width * s, canvas.height * s};
    }
    auto ctx = GraphicsContext::imageContext(canvas, false, 1);
    if (!ctx) return {};
    ctx->drawImage(image, CGRect{{0, 0}, canvas});

    cairo_t* cr = ctx->cairo();
    // Both end points share one x, so the tint runs straight down: fully transparent at the top, a
    // light blue at 30 percent at the bottom.
    CairoPattern gradient(cairo_pattern_create_linear(canvas.width / 2, 0, canvas.width / 2, canvas.height));
    cairo_pattern_add_color_stop_rgba(gradient.get(), 0, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(gradient.get(), 1, 0, 0.8, 1, 0.3);
    cairo_set_source(cr, gradient.get());
    cairo_rectangle(cr, 0, 0, canvas.width, canvas.height);
    cairo_fill(cr);

    // A plain bold face stands in for the theme's bold font.
    PangoLayoutHandle layout(pango_cairo_create_layout(cr));
    PangoFontDescriptionHandle font(pango_font_description_new());
    pango_font_description_set_family(font.get(), "Sans");
    pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
    // Chosen by the shape of the picture: 64 for landscape, 48 for portrait and square. The
    // absolute size is in device units, so the screen resolution set for fonts does not change it.
    pango_font_description_set_absolute_size(font.get(), (given.width > given.height ? 64 : 48) * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    // Pango measures in 1/PANGO_SCALE of a pixel. Without a width the layout would neither wrap
    // the text nor centre it on the canvas.
    pango_layout_set_width(layout.get(), int(canvas.width * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
    pango_layout_set_spacing(layout.get(), 15 * PANGO_SCALE);
    pango_layout_set_text(layout.get(), text.c_str(), int(text.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout.get(), &w, &h);
    // Top of the shadow. The yellow text is drawn 2 higher and so sits exactly in the middle: with
    // a canvas height of 405 and a text height of 150, the shadow starts at 129.5 and the text at
    // 127.5.
    double y = (canvas.height - h) / 2 + 2;

    auto drawAt = [&](double x, double top, double r, double g, double b) {
        // Cairo intersects a new clip with the current one. Without save and restore the text
        // drawn second would be clipped to the shadow's rectangle as well and lose 2 pixels at its
        // left and top.
        cairo_save(cr);
        cairo_rectangle(cr, x, top, canvas.width, 2.0 * h);
        cairo_clip(cr);
        cairo_move_to(cr, x, top);
        cairo_set_source_rgb(cr, r, g, b);
        pango_cairo_show_layout(cr, layout.get());
        cairo_restore(cr);
    };
    // The shadow goes first, so that the text covers it where they overlap.
    drawAt(2, y, 0, 0, 0);          // shadow
    drawAt(0, y - 2, 1, 1, 0);      // yellow text
    return std::move(*ctx).takeImage();
}

// ---- loading ----

void LVAssetHelper::loadAllAssets() {
    // Without access the lists stay as they are and no notification is posted, so a caller must
    // not wait for AssetLoaded in that case.
    if (library_.authorizationStatus() != PHAuthorizationStatus::Authorized) {
        Log::info(kTag, "photo library not readable; nothing loaded");
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // A counter and not a flag: when two loads overlap, isLoading stays true until both have
        // finished.
        ++loading_;
    }
    // Runs without the lock, so readers get the previous lists in the meantime. Each loader swaps
    // in its result as soon as it is ready; a reader can therefore see new moments next to old
    // albums until the notification is posted.
    loadMomentAssets();
    loadSharedAssets();
    loadSmartAlbumAssets();
    loadAlbumAssets();
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        --loading_;
    }
    // Posted after the counter has gone down and the lock is released, so an observer that asks
    // isLoading no longer counts this load.
    NotificationCenter::defaultCenter().postNotificationName(NotificationName::AssetLoaded);
}

void LVAssetHelper::loadMomentAssets() {
    auto years = library_.fetchMomentListsWithSubtype(PHCollectionListSubtypeMomentListYear, nullptr);
    auto yearList = std::make_shared<std::vector<AssetGroupRecord>>();
    yearList->reserve(years.count());
    _loadFetchResult(years, *yearList);
    auto clusters = library_.fetchMomentListsWithSubtype(PHCollectionListSubtypeMomentListCluster, nullptr);
    auto clusterList = std::make_shared<std::vector<AssetGroupRecord>>();
    clusterList->reserve(clusters.count());
    _loadFetchResult(clusters, *clusterList);
    // Years and clusters are swapped under one lock, so no reader sees them between the two
    // assignments. Only the clusters appear in the "$/Photos" tree; the years are reached through
    // yearPhotos().
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    yearPhotos_ = std::move(yearList);
    clusterPhotos_ = std::move(clusterList);
}

void LVAssetHelper::loadSharedAssets() {
    auto list = std::make_shared<std::vector<AssetGroupRecord>>();
    _loadFetchResult(library_.fetchAssetCollectionsWithType(PHAssetCollectionType::Album,
                                                            PHAssetCollectionSubtypeAlbumCloudShared, nullptr),
                     *list);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sharedPhotos_ = std::move(list);
}

// Asks for smart albums of any subtype; _loadFetchResult leaves out or moves the special ones.
void LVAssetHelper::loadSmartAlbumAssets() {
    auto list = std::make_shared<std::vector<AssetGroupRecord>>();
    _loadFetchResult(library_.fetchAssetCollectionsWithType(PHAssetCollectionType::SmartAlbum,
                                                            PHAssetCollectionSubtypeAny, nullptr),
                     *list);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    smartAlbumPhotos_ = std::move(list);
}

void LVAssetHelper::loadAlbumAssets() {
    auto list = std::make_shared<std::vector<AssetGroupRecord>>();
    _loadFetchResult(library_.fetchAssetCollectionsWithType(PHAssetCollectionType::Album, PHAssetCollectionSubtypeAny,
                                                            nullptr),
                     *list);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    albumPhotos_ = std::move(list);
}

// The order made here is part of the paths, since a record's position is its folder name. Empty
// collections are skipped, the user library goes first, the videos second, and the rest keep the
// fetched order. Fetched as Favorites, Videos, User Library, Screenshots, the list becomes User
// Library, Videos, Favorites, Screenshots.
void LVAssetHelper::_loadFetchResult(const PHFetchResult<PHAssetCollection>& result,
                                     std::vector<AssetGroupRecord>& into) const {
    // Held back until the loop is over, because the user library may still be inserted at the
    // front and would push the videos out of second place.
    std::optional<AssetGroupRecord> videos;
    for (const PHAssetCollection& c : result) {
        std::size_t count = library_.fetchAssetsInAssetCollection(c, nullptr).count();
        if (count == 0) continue;
        AssetGroupRecord r;
        r.assetCollection = c;
        r.isAssetCollection = true;
        r.assetCount = count;
        r.keyAsset = getKeyAssetForCollection(c);
        r.subType = c.assetCollectionSubtype();
        switch (c.assetCollectionSubtype()) {
        case PHAssetCollectionSubtypeSmartAlbumUserLibrary:
            into.insert(into.begin(), std::move(r));
            break;
        case PHAssetCollectionSubtypeSmartAlbumVideos:
            r.smartAlbumVideos = true;
            videos = std::move(r);  // the last one wins
            break;
        case PHAssetCollectionSubtypeRecentlyDeleted:
            // Not added at all, so deleted items do not show up as a folder.
            break;
        default:
            into.push_back(std::move(r));
        }
    }
    // An empty list has no second place, so the position is limited to its size and the videos
    // become the only entry. Without a user library they follow the first album.
    if (videos) into.insert(into.begin() + std::min<std::size_t>(1, into.size()), std::move(*videos));
}

void LVAssetHelper::_loadFetchResult(const PHFetchResult<PHCollectionList>& result,
                                     std::vector<AssetGroupRecord>& into) const {
    for (const PHCollectionList& l : result) {
        // Counts the child collections, not their assets: a list is kept as long as it has a
        // child, even if the child is empty.
        std::size_t count = library_.fetchCollectionsInCollectionList(l, nullptr).count();
        if (count == 0) continue;
        AssetGroupRecord r;
        r.collectionList = l;
        r.isAssetCollection = false;
        r.collectionCount = count;
        r.keyAsset = getKeyAssetForCollection(l);
        into.push_back(std::move(r));
    }
}

PHAsset LVAssetHelper::getKeyAssetForCollection(const PHAssetCollection& c) const {
    if (!c) return {};
    // Prefers the asset the library names as key; otherwise the first asset stands in, fetched
    // with a limit of 1 so that a large album is not read in full.
    PHAsset key = library_.fetchKeyAssetsInAssetCollection(c, nullptr).firstObject();
    if (key) return key;
    PHFetchOptions first;
    first.fetchLimit = 1;
    return library_.fetchAssetsInAssetCollection(c, &first).firstObject();
}

// Asks only the first child collection. If that one yields no asset the result is empty, even when
// later children have some.
PHAsset LVAssetHelper::getKeyAssetForCollection(const PHCollectionList& l) const {
    if (!l) return {};
    PHFetchOptions first;
    first.fetchLimit = 1;
    return getKeyAssetForCollection(library_.fetchCollectionsInCollectionList(l, &first).firstObject());
}

// Fetches each moment anew, so its cost grows with the number of moments in the list.
std::size_t LVAssetHelper::getAssetCountInPHMomentList(const PHCollectionList& l) const {
    std::size_t total = 0;
    for (const auto& r : fetchAssetResultsInPHMomentList(l)) total += r.count();
    return total;
}

std::vector<PHFetchResult<PHAsset>> LVAssetHelper::fetchAssetResultsInPHMomentList(const PHCollectionList& l) const {
    std::vector<PHFetchResult<PHAsset>> results;
    // Only clusters of moments are opened. Any other list, a year list included, gives no results
    // and therefore a count of 0.
    if (!l || l.collectionListType() != PHCollectionListType::MomentList ||
        l.collectionListSubtype() != PHCollectionListSubtypeMomentListCluster)
        return results;
    for (const PHAssetCollection& moment : library_.fetchCollectionsInCollectionList(l, nullptr))
        results.push_back(library_.fetchAssetsInAssetCollection(moment, nullptr));
    return results;
}

// ---- the tree ----

LVAssetHelper::GroupList LVAssetHelper::listForKind(long kind) const {
    // The returned copy of the pointer keeps the list alive for the caller after the lock is
    // released, even if a reload swaps in another.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    switch (kind) {
    case AssetGroupKindSmartAlbums: return smartAlbumPhotos_;
    case AssetGroupKindUserAlbums: return albumPhotos_;
    case AssetGroupKindMomentClusters: return clusterPhotos_;
    default: return sharedPhotos_;
    }
}

// The pointer leads into the list itself, so the caller has to hold its GroupList for as long as
// it uses the record. The sign is tested before the cast, which would turn -1 into a huge index.
const AssetGroupRecord* LVAssetHelper::recordAt(const GroupList& list, long index) const {
    if (!list || index < 0 || std::size_t(index) >= list->size()) return nullptr;
    return &(*list)[std::size_t(index)];
}

std::optional<std::string> LVAssetHelper::getTitleForAssetDir(const std::string& path) const {
    // The components are "$", "Photos", the kind and the position: "$/Photos/1/4" is the fifth of
    // the user albums. The first two are not compared with anything; only their number matters.
    std::vector<std::string> parts = splitPath(path);
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    long kind = intValue(parts[2]);
    GroupList list = listForKind(kind);
    if (!list) return std::nullopt;  // nothing loaded (no access to the library)
    if (parts.size() == 3) return localized(kindTitleKey(kind));
    const AssetGroupRecord* r = recordAt(list, intValue(parts[3]));
    if (!r) return std::nullopt;
    const std::optional<std::string>& title =
        r->isAssetCollection ? r->assetCollection.localizedTitle() : r->collectionList.localizedTitle();
    if (title) return *title;
    // A collection without a title, such as a moment without a place name, is called by its start
    // date in the user's locale; without a date there is no title.
    const std::optional<PHDate>& start = r->isAssetCollection ? r->assetCollection.startDate()
                                                               : r->collectionList.startDate();
    if (!start) return std::nullopt;
    return fullDateText(*start);
}

std::size_t LVAssetHelper::getMediaCountForAssetDir(const std::string& path) const {
    std::vector<std::string> parts = splitPath(path);
    // The four kinds exist whether or not anything is loaded. The number has to match the loop in
    // getMediaContentForAssetDir.
    if (parts.size() == 2) return 4;
    if (parts.size() != 3 && parts.size() != 4) return 0;
    GroupList list = listForKind(intValue(parts[2]));
    if (parts.size() == 3) return list ? list->size() : 0;
    const AssetGroupRecord* r = recordAt(list, intValue(parts[3]));
    if (!r) return 0;
    // An asset collection answers with the number stored when it was loaded, while a moment list
    // is counted in the library at the time of the call.
    if (r->isAssetCollection) return r->assetCount.value_or(0);
    return getAssetCountInPHMomentList(r->collectionList);
}

std::vector<AssetFolderEntry> LVAssetHelper::getMediaContentForAssetDir(const std::string& path, long start,
                                                                        long count) const {
    std::vector<AssetFolderEntry> entries;
    std::vector<std::string> parts = splitPath(path);
    if (parts.size() < 2 || parts.size() > 4) return entries;
    // The top level comes back whole; start and count are not applied to it.
    if (parts.size() == 2) {
        for (int kind = 0; kind < 4; ++kind) {
            GroupList list = listForKind(kind);
            entries.push_back({std::to_string(kind), 0, list ? list->size() : 0, {}});
        }
        return entries;
    }
    if (start < 0) return entries;
    // Only a positive value is counted down, so -1 never reaches the 0 that ends the loop in page.
    long remaining = count < 1 ? -1 : count;  // -1: no limit
    // Calls add with positions in the full list, not in the page. With start 10, count 5 and 12
    // entries it passes 10 and 11; a start at or past the end passes none.
    auto page = [&](std::size_t total, auto&& add) {
        for (std::size_t i = std::size_t(start); i < total && remaining != 0; ++i) {
            add(i);
            if (remaining > 0) --remaining;
        }
    };
    GroupList list = listForKind(intValue(parts[2]));
    if (parts.size() == 3) {
        if (!list) return entries;
        page(list->size(), [&](std::size_t i) {
            // The name is the position in the whole list, so appending it to the path leads to the
            // same record from whichever page it was read.
            std::string name = std::to_string(i);
            entries.push_back({name, 0, getMediaCountForAssetDir(path + "/" + name), {}});
        });
        return entries;
    }
    const AssetGroupRecord* r = recordAt(list, intValue(parts[3]));
    if (!r) return entries;
    if (r->isAssetCollection) {
        // Fetched afresh without a limit, since the page needs the total; only the assets of the
        // page are then copied into entries.
        PHFetchResult<PHAsset> assets = library_.fetchAssetsInAssetCollection(r->assetCollection, nullptr);
        page(assets.count(), [&](std::size_t i) { entries.push_back({"", 7, std::nullopt, assets.objectAtIndex(i)}); });
        return entries;
    }
    // The moments are joined before paging, so start counts across their borders. With moments of
    // 3 and 4 assets, start 5 begins at the third asset of the second moment.
    std::vector<PHAsset> assets;
    for (const auto& moment : fetchAssetResultsInPHMomentList(r->collectionList))
        assets.insert(assets.end(), moment.begin(), moment.end());
    page(assets.size(), [&](std::size_t i) { entries.push_back({"", 7, std::nullopt, assets[i]}); });
    return entries;
}

// ---- properties ----

bool LVAssetHelper::isLoading() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return loading_ > 0;
}

// This getter and the four below return null until the matching loader has run. The lock covers
// only the copying of the pointer; a caller keeps the list it got and has to ask again to see the
// result of a later load.
LVAssetHelper::GroupList LVAssetHelper::yearPhotos() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return yearPhotos_;
}
LVAssetHelper::GroupList LVAssetHelper::clusterPhotos() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return clusterPhotos_;
}
LVAssetHelper::GroupList LVAssetHelper::sharedPhotos() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return sharedPhotos_;
}
LVAssetHelper::GroupList LVAssetHelper::smartAlbumPhotos() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return smartAlbumPhotos_;
}
LVAssetHelper::GroupList LVAssetHelper::albumPhotos() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return albumPhotos_;
}

} // namespace lv
