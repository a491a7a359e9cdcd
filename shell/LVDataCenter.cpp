/*
 * Works out folder paths, listings, size texts, cache caps and photo dimensions, keeping no state
 * between calls. A listing first gathers names; only a sorted one then queries each entry and
 * orders the results. Drawing a resized photo and predicting its size both start from
 * resizeGeometry, which picks the scaled size and the crop, so the two agree only while they round
 * that crop alike.
 */
#include "shell/LVDataCenter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/ImageEffects.h"
#include "shell/LVHelper.h"

namespace lv {

namespace {

// Tries mkdir on each call instead of checking first: an existing folder makes it fail harmlessly,
// and one deleted since the last call is made again.
std::string createdIn(const std::string& parent, const char* name) {
    std::string path = parent + "/" + name;
    ::mkdir(path.c_str(), 0755);
    return path;
}

// Closes the directory on each return path of the listing; unique_ptr skips the deleter when
// opendir gave null.
struct DirClose {
    void operator()(DIR* d) const { closedir(d); }
};

struct Entry {
    std::string name;
    bool isFolder = false;
    // Seconds and nanoseconds of the creation time, or of the last
    // modification where the file system keeps no creation time.
    std::pair<std::int64_t, std::int64_t> created{0, 0};
    // The time is one that only a new entry changes (a creation time, not a
    // link's target's).
    bool lasting = false;
};

// Follows links, as the statx flags are 0. When statx fails, as for a dangling link, the entry
// keeps its defaults: a non-folder with time 0, which also makes the whole order not lasting.
Entry describe(const std::string& folder, const std::string& name) {
    Entry e;
    e.name = name;
    std::string path = folder + "/" + name;
    struct statx stx{};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_BTIME | STATX_MTIME, &stx) == 0) {
        e.isFolder = S_ISDIR(stx.stx_mode);
        const statx_timestamp& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
        e.created = std::make_pair(std::int64_t(t.tv_sec), std::int64_t(t.tv_nsec));
        e.lasting = (stx.stx_mask & STATX_BTIME) != 0;
    }
    return e;
}

} // namespace

std::string LVDataCenter::docPath() { return Sandbox::documentsPath(); }
std::string LVDataCenter::downloadPath() { return createdIn(docPath(), "Downloaded"); }
std::string LVDataCenter::sharedPath() { return createdIn(docPath(), "Shared"); }
std::string LVDataCenter::paintPath() { return createdIn(docPath(), "Paint"); }
std::string LVDataCenter::recordPath() { return createdIn(docPath(), "Recorded"); }
std::string LVDataCenter::settingsPath() { return createdIn(docPath(), ".settings"); }
std::string LVDataCenter::ourCachePath() { return createdIn(Sandbox::cachesPath(), "Lumivo.Data"); }

std::optional<std::vector<std::string>> LVDataCenter::getContentsOfFolder(const std::string& folder,
                                                                          bool withHiddenFiles, bool sorted,
                                                                          bool* orderLasting) {
    if (orderLasting) *orderLasting = false;
    std::unique_ptr<DIR, DirClose> dir(opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    // Trailing slashes are dropped so that both spellings of the documents root match; a lone "/"
    // stays.
    auto normal = [](std::string p) {
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        return p;
    };
    const bool atDocuments = normal(folder) == normal(docPath());
    std::vector<std::string> names;
    bool links = false;
    while (dirent* d = readdir(dir.get())) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        if (!withHiddenFiles && name[0] == '.') continue;
        if (atDocuments && name == "Inbox") continue;
        // An unknown type may be a link too, so it also rules out a lasting order: a link's target
        // can change without touching this folder.
        links = links || d->d_type == DT_LNK || d->d_type == DT_UNKNOWN;
        names.push_back(std::move(name));
    }
    if (!sorted) return names;
    std::vector<Entry> entries;
    entries.reserve(names.size());
    bool lasting = !links;
    for (const auto& n : names) {
        entries.push_back(describe(folder, n));
        lasting = lasting && entries.back().lasting;
    }
    if (orderLasting) *orderLasting = lasting;
    // A strict order that does not depend on the listing: folders first;
    // within a kind the newest first; equal times by name.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.isFolder != b.isFolder) return a.isFolder;
        if (a.created != b.created) return a.created > b.created;
        return a.name < b.name;
    });
    names.clear();
    for (auto& e : entries) names.push_back(std::move(e.name));
    return names;
}

std::string LVDataCenter::getReadableFileSize(std::uint64_t bytes) {
    char buf[32];
    // GB and MB take over at 1000 of the unit below, not 1024, which keeps the number short:
    // 1024000 bytes are 0.98 MB and print as "1.0 MB".
    if (bytes >= 1048576000ull) {
        float v = float(bytes) / 1073741824.0f;
        std::snprintf(buf, sizeof buf, "%.1f GB", double(v));
    } else if (bytes >= 1024000ull) {
        float v = float(bytes) / 1048576.0f;
        std::snprintf(buf, sizeof buf, v > 100 ? "%.0f MB" : "%.1f MB", double(v));
    } else if (bytes >= 1024ull) {
        float v = float(bytes) / 1024.0f;
        std::snprintf(buf, sizeof buf, v > 100 ? "%.0f KB" : "%.1f KB", double(v));
    } else {
        std::snprintf(buf, sizeof buf, "%d B", int(bytes));
    }
    return buf;
}

std::int64_t LVDataCenter::maxCacheFileSizeForFreeSpace(std::int64_t freeBytes) {
    constexpr std::int64_t GiB = 1024ll * 1024 * 1024, MiB = 1024ll * 1024;
    // Both limits are exclusive: exactly 1.5 GiB free gives 512 MiB, and exactly 1 GiB gives 100
    // MiB.
    if (freeBytes > GiB + GiB / 2) return GiB;
    if (freeBytes > GiB) return 512 * MiB;
    return 100 * MiB;
}

std::int64_t LVDataCenter::maxCacheFileSize() { return maxCacheFileSizeForFreeSpace(LVHelper::systemFreeSize()); }

UIImage LVDataCenter::getResizedImage(const UIImage& image) {
    return getResizedImage(image, UserDefaults::standard().integerForKey("PhotoSizeType"));
}

namespace {

// How getResizedImage scales a picture of `size` and which part it keeps.
bool resizeGeometry(CGSize size, long long photoSizeType, CGSize& scaled, CGRect& crop) {
    CGSize box = photoSizeType == 1 ? CGSize{3840, 2160} : photoSizeType == 3 ? CGSize{1280, 720} : CGSize{1920, 1080};
    // Written as a negated test so that NaN is refused as well; it also keeps a zero height out of
    // the division below.
    if (!(size.width > 0) || !(size.height > 0)) return false;
    const bool portrait = size.height >= size.width;
    // The box takes the picture's aspect, so filling it cuts nothing off: 3000 x 4000 with type 2
    // gives a box of 810 x 1080. A square counts as portrait.
    if (portrait) box.width = box.height * size.width / size.height;
    scaled = ImageEffects::contentModeSize(size, UIViewContentMode::ScaleAspectFill, box);
    const double W = scaled.width, H = scaled.height;
    crop = CGRect{{0, 0}, scaled};
    if (!portrait && scaled != box) {
        // Only the side that overshoots the box is cut, evenly from both ends. With type 2, 4000 x
        // 3000 scales to 1920 x 1440 and loses 180 rows at top and bottom; 8000 x 1000 scales to
        // 8640 x 1080, needs no height cut and keeps 1920 columns from x 3360.
        double cropHeight = std::min(box.height, W * 9 / 16);
        if (H > cropHeight) {
            crop = CGRectMake(0, std::trunc((H - cropHeight) / 2), W, cropHeight);
        } else {
            double cropWidth = std::min(box.width, H * 16 / 9);
            if (W > cropWidth) crop = CGRectMake(std::trunc((W - cropWidth) / 2), 0, cropWidth, H);
        }
    }
    return true;
}

} // namespace

UIImage LVDataCenter::getResizedImage(const UIImage& image, long long photoSizeType) {
    if (photoSizeType == 0 || !image) return image;
    CGSize scaled;
    CGRect crop;
    if (!resizeGeometry(image.size(), photoSizeType, scaled, crop)) return {};
    // Cropped as it is drawn, so a panorama scaled up to fill the box is never
    // made whole.
    return ImageEffects::resizedCrop(image, scaled, crop, CGInterpolationQuality::Default);
}

CGSize LVDataCenter::resizedImageSize(CGSize size, long long photoSizeType) {
    if (photoSizeType == 0) return size;
    CGSize scaled;
    CGRect crop;
    if (!resizeGeometry(size, photoSizeType, scaled, crop)) return {};
    // Whole pixels of the crop, inside the scaled picture, as resizedCrop draws them.
    CGRect part = CGRectIntegral(crop);
    // CGRectIntegral rounds outwards, so a part 810.2 wide becomes 811; clipping to the floored
    // scaled size brings it back to 810.
    double width = std::min(part.maxX(), std::floor(scaled.width)) - std::max(part.minX(), 0.0);
    double height = std::min(part.maxY(), std::floor(scaled.height)) - std::max(part.minY(), 0.0);
    return {std::max(0.0, width), std::max(0.0, height)};
}

MediaTypeCode LVDataCenter::getMediaTypeForFile(const std::string& name) {
    MediaTypeCode t = LVHelper::getFileTypeByName(name);
    return t == MediaType::None ? MediaType::Files : t;
}

} // namespace lv
