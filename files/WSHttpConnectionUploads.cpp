// The uploads area of the WiFi transfer server: the folder listing,
// thumbnails and the folder commands (rename, new folder).
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "files/WSClientPath.h"
#include "files/WSHttpConnection.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/UIImage.h"
#include "platform/webserver/HTTPDataResponse.h"
#include "shell/ImageEffects.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"

namespace {

constexpr const char* kTag = "WiFiTransfer";

// intValue: leading digits with an optional sign, anything else 0; clamped to 32 bits.
long long intValue(const std::string& text) {
    errno = 0;
    // Parsing stops at the first character that is not a digit: "12abc" gives 12 and "abc" gives
    // 0. Text too large even for 64 bits comes back from strtoll as its own limit, which the
    // clamps below turn into INT_MAX or INT_MIN.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return v;
}

// The medium date and time styles of the user's locale.
std::string mediumDateTime(double secondsSince1970) {
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format = udat_open(UDAT_MEDIUM, UDAT_MEDIUM, nullptr, nullptr, -1, nullptr, -1, &status);
    if (U_FAILURE(status) || !format) return {};
    UChar buffer[256];
    // ICU counts in milliseconds, so 1.5 seconds is passed as 1500. A text longer than the buffer
    // sets a failing status and ends as an empty string.
    int32_t length = udat_format(format, secondsSince1970 * 1000.0, buffer, 256, nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status)) return {};
    // 256 UTF-16 units need at most 768 bytes of UTF-8, so this buffer is large enough.
    char out[1024];
    int32_t outLength = 0;
    u_strToUTF8(out, sizeof out, &outLength, buffer, length, &status);
    if (U_FAILURE(status)) return {};
    return std::string(out, static_cast<std::size_t>(outLength));
}

// Creation (birth) time where the file system keeps one, else the modification time.
bool creationTime(const std::string& path, double& seconds, bool& isDir, bool& isLink, std::uint64_t& size) {
    struct statx sx {};
    // Describes a link itself and not its target, so isLink and isDir are never both set. On
    // failure the output arguments keep their old values.
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
    // Asking for the birth time does not ensure it: stx_mask tells which fields were really filled
    // in.
    const statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
    seconds = static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
    isLink = S_ISLNK(sx.stx_mode);
    isDir = S_ISDIR(sx.stx_mode);
    size = sx.stx_size;
    return true;
}

std::unique_ptr<HTTPResponse> jsonText(const char* text) { return std::make_unique<HTTPDataResponse>(text); }

} // namespace

std::unique_ptr<HTTPResponse> WSHttpConnection::listing(const std::string& uri) {
    // Without a '?' find gives npos, and npos + 1 wraps to 0, so the whole URI is then read as the
    // query.
    std::string query = uri.substr(uri.find('?') + 1);
    std::string folderPath;
    long long pageIndex = 0, pageSize = 10;
    std::size_t pos = 0;
    for (;;) {
        std::size_t amp = query.find('&', pos);
        std::string piece = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        std::size_t eq = piece.find('=');
        // Takes a piece with exactly one raw '='. "path=a=b" is skipped, so an '=' inside a value
        // has to arrive encoded as %3D.
        if (eq != std::string::npos && piece.find('=', eq + 1) == std::string::npos) {
            // Split on the raw text, then each piece decoded.
            std::string key = stringByDecodingURLFormat(piece.substr(0, eq)), value = piece.substr(eq + 1);
            // A path that cannot be decoded becomes a one-character name instead of an empty
            // string, since an empty path would list the documents folder itself.
            if (key == "path") folderPath = WSClientPath::decodeComponents(value, true).value_or("\x01");
            else if (key == "pageIndex") pageIndex = intValue(stringByDecodingURLFormat(value));
            else if (key == "pageSize") pageSize = intValue(stringByDecodingURLFormat(value));
        }
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    // One leading slash goes: "/a/b" becomes "a/b", the form from which the "path" of the entries
    // is built.
    if (!folderPath.empty() && folderPath[0] == '/') folderPath.erase(0, 1);

    lv::Array data;
    long long total = 0;
    std::optional<std::string> folder = WSClientPath::resolve(uploadFileRoot(), folderPath);
    struct stat st {};
    if (folder && ::stat(folder->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        auto names = lv::LVDataCenter::getContentsOfFolder(*folder, false, true);
        std::vector<std::string> all = names ? *names : std::vector<std::string>();
        total = static_cast<long long>(all.size());
        // Negative numbers and pages past the end give an empty page.
        if (pageIndex >= 0 && pageSize > 0 && pageIndex <= total / pageSize) {
            long long start = pageIndex * pageSize;
            long long end = std::min(total, start + pageSize);
            for (long long i = start; i < end; ++i) {
                const std::string& name = all[static_cast<std::size_t>(i)];
                double seconds = 0;
                bool isDir = false, isLink = false;
                std::uint64_t size = 0;
                // An entry that cannot be examined, perhaps removed since the names were read, is
                // left out of the page but still counted in total.
                if (!creationTime(*folder + "/" + name, seconds, isDir, isLink, size)) continue;
                lv::Dictionary entry;
                entry.set("name", name);
                entry.set("date", mediumDateTime(seconds));
                entry.set("path", folderPath.empty() ? name : folderPath + "/" + name);
                // A link is reported as a folder without a look at its target; only the other
                // entries carry a size.
                if (isDir || isLink) {
                    entry.set("type", "dir");
                } else {
                    lv::MediaTypeCode t = lv::LVHelper::getFileTypeByName(name);
                    entry.set("type", t == lv::MediaType::Photo   ? "photo"
                                      : t == lv::MediaType::Video ? "video"
                                      : t == lv::MediaType::Music ? "music"
                                                                  : "file");
                    entry.set("size", lv::LVDataCenter::getReadableFileSize(size));
                }
                data.push_back(lv::Value(std::move(entry)));
            }
        }
    }
    lv::Dictionary list;
    list.set("data", lv::Value(std::move(data)));
    list.set("total", lv::Value(static_cast<std::int64_t>(total)));
    std::string json = lv::Json::write(lv::Value(std::move(list)), true);
    lv::Log::debug(kTag, "JSON: %s", json.c_str());
    return std::make_unique<HTTPDataResponse>(std::move(json));
}

std::unique_ptr<HTTPResponse> WSHttpConnection::thumbnail(const std::string& relative) {
    std::string name = relative.substr(relative.find_last_of('/') == std::string::npos ? 0
                                                                                        : relative.find_last_of('/') + 1);
    lv::MediaTypeCode t = lv::LVHelper::getFileTypeByName(name);
    lv::UIImage image;
    // A path outside the documents folder is treated as a missing file.
    if (auto path = WSClientPath::resolve(uploadFileRoot(), relative))
        image = lv::LVDataCenter::sharedInstance().thumbnailForLocalFile(*path, false);
    // Stays empty when there is no thumbnail or its encoding gives nothing; both cases fall
    // through to the file type icon.
    std::optional<std::vector<std::uint8_t>> bytes;
    bool png = false;
    if (!image.isNil()) {
        if (t == lv::MediaType::Video) image = lv::LVHelper::addPlayIconToImage(image);
        // Such photos stay PNG, which can hold transparency where JPEG cannot, and they skip the
        // border.
        if (t == lv::MediaType::Photo && lv::LVHelper::pathExtension(relative) == "png") {
            bytes = lv::UIImagePNGRepresentation(image);
            png = true;
        } else {
            if (t == lv::MediaType::Video || t == lv::MediaType::Photo || t == lv::MediaType::Music)
                image = lv::LVHelper::addBorder(1, image, lv::UIColor::lightGrayColor());
            bytes = lv::UIImageJPEGRepresentation(image, 0.7);
        }
    }
    if (!bytes) {
        lv::UIImage icon = lv::LVHelper::getFileTypeIconByName(name, 81.6, lv::CGSize{96, 96},
                                                               lv::UIColor::colorWithWhite(0.5, 1),
                                                               lv::UIColor::clearColor());
        // A browser shows the icon at 96 x 96 CSS pixels whatever the
        // phone's screen scale: it is sent at exactly that size.
        if (!icon.isNil() && icon.scale() != 1)
            icon = lv::ImageEffects::resizedImage(icon, lv::CGSize{96, 96}, lv::CGInterpolationQuality::High);
        bytes = lv::UIImagePNGRepresentation(icon);
        // Set again here, because after a failed JPEG encoding the flag is still false while the
        // icon is PNG.
        png = true;
    }
    if (!bytes) return nullptr;
    auto r = std::make_unique<HTTPDataResponse>(std::string(bytes->begin(), bytes->end()));
    r->setHeader("Content-Type", png ? "image/png" : "image/jpeg");
    return r;
}

std::unique_ptr<HTTPResponse> WSHttpConnection::folderCommand() {
    // A new folder needs type, path and name; renaming needs a fourth field. One still missing
    // after this count reads as an empty string.
    if (postedParams.size() < 3) return jsonText("{\"success\":false}");
    auto field = [&](const char* key) {
        auto it = postedParams.find(key);
        return it == postedParams.end() ? std::string() : it->second;
    };
    std::string type = field("type"), folder = field("path");
    std::string root = uploadFileRoot();
    // The resolved form of the documents folder, to compare with other resolved paths: neither
    // command may act on that folder itself.
    std::optional<std::string> docs = WSClientPath::resolve(root, "");
    if (type == "changename") {
        std::string oldName = field("old"), newName = field("new");
        // A name, not a path: renaming stays in the folder and never names
        // the folder itself or its parent.
        bool plainName = !newName.empty() && newName.find('/') == std::string::npos && newName != "." &&
                         newName != "..";
        auto from = WSClientPath::resolve(root, folder + "/" + oldName);
        auto to = WSClientPath::resolve(root, folder + "/" + newName);
        struct stat st {};
        // The tests run left to right and stop at the first that fails. The old name must exist
        // and the new one must be free, since rename would replace an existing file; renaming to
        // the same name therefore fails. lstat also counts a dangling link as taken.
        if (!plainName || !from || !to || *from == *docs || ::lstat(from->c_str(), &st) != 0 ||
            ::lstat(to->c_str(), &st) == 0 || std::rename(from->c_str(), to->c_str()) != 0)
            return jsonText("{\"success\":false}");
        return jsonText("{\"success\":true}");
    }
    if (type == "new") {
        auto target = WSClientPath::resolve(root, folder + "/" + field("name"));
        if (!target || *target == *docs) return jsonText("{\"success\":false}");
        std::string candidate = *target;
        struct stat st {};
        // Looks for a free name: if "New" exists it tries "New - 1", then "New - 2". The number is
        // added to the target and not to the last candidate, so suffixes do not pile up. After
        // 99999 the loop gives up, and mkdir fails if that name is taken too.
        for (int n = 1; ::lstat(candidate.c_str(), &st) == 0 && n < 100000; ++n)
            candidate = *target + " - " + std::to_string(n);
        if (::mkdir(candidate.c_str(), 0755) != 0) return jsonText("{\"success\":false}");
        return jsonText("{\"success\":true}");
    }
    return jsonText("{\"success\":false}");
}
