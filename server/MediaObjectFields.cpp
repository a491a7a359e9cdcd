#include "server/MediaObjectFields.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <vector>
#include <sys/stat.h>
#include <ctime>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "library/LVAssetHelper.h"
#include "library/LVMusicHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/NPT_Time.h"
#include "platform/kit/PLT_MimeType.h"
#include "platform/media/MediaProfile.h"
#include "platform/media/MusicTags.h"
#include "platform/media/PHImageManager.h"
#include "platform/ui/UIScreen.h"
#include "server/ServerPath.h"
#include "shell/LVDataCenter.h"
#include "shell/SettingsKeys.h"

namespace lv {

std::string MediaObjectFields::didlDate(Date date) {
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    double shown = date.timeIntervalSince1970() + double(local.tm_gmtoff);
    if (!std::isfinite(shown)) return {};
    NPT_DateTime when(NPT_TimeStamp::FromSeconds(static_cast<NPT_Int64>(std::floor(shown))));
    return when.ToString(NPT_DateTime::FORMAT_W3C).std();
}

std::string MediaObjectFields::didlDateNow() { return didlDate(Date::now()); }

std::optional<std::uint32_t> MediaObjectFields::wholeSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds < 1) return std::nullopt;
    // The kit keeps UINT32_MAX for "no duration".
    if (seconds >= double(UINT32_MAX)) return UINT32_MAX - 1;
    return static_cast<std::uint32_t>(seconds);
}

std::uint64_t MediaObjectFields::estimatedSongSize(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    double bytes = seconds * 1024 * 20;
    if (bytes >= 9.0e18) return 9000000000000000000ull;
    return static_cast<std::uint64_t>(bytes);
}

std::uint64_t MediaObjectFields::songSize(const MPMediaItem& song, bool readMedia) {
    if (!song) return 0;
    auto& music = LVMusicHelper::sharedInstance();
    if (readMedia && !music.convertMusicToMP3() && song.assetTrack().format.formatID == kAudioFormatMPEGLayer3) {
        if (auto counted = music.servedMusicSize(song, false)) return *counted;
        // A browse meets an MP3 whose frames were never counted: the rest of
        // the library is counted ahead while this one is counted here.
        music.readServedSizesAhead();
    }
    if (auto served = music.servedMusicSize(song, readMedia)) return *served;
    if (!readMedia) DispatchQueue::global().async([song] { LVMusicHelper::sharedInstance().servedMusicSize(song); });
    // Not exported yet: the source file bounds what its export will serve
    // (a smaller figure makes renderers stop before the end).
    struct stat st {};
    const std::string& source = song.record().path;
    if (source.empty() || ::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return estimatedSongSize(song.playbackDuration());
    std::uint64_t bound = std::uint64_t(st.st_size);
    if (music.convertMusicToMP3()) {
        // An MP3 of any bit rate (320 kbit/s at most) with its tags, artwork included.
        double seconds = std::isfinite(song.playbackDuration()) ? std::max(0.0, song.playbackDuration()) : 0;
        bound = std::max<std::uint64_t>(bound, std::uint64_t(seconds * 40000) + (1u << 20));
    }
    return bound;
}

namespace {

// JPEGs and PNGs are served resized; other pictures go out as they are.
bool isResizablePhotoName(const std::string& file) {
    auto dot = file.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == "jpg" || ext == "jpeg" || ext == "png";
}

} // namespace

bool MediaObjectFields::photoPixelSize(const std::string& file, int& width, int& height) {
    std::ifstream in(file, std::ios::binary);
    width = height = 0;
    bool known = false;
    std::vector<std::uint8_t> head;
    // Most headers lie in the first bytes; a JPEG with a large preview further on.
    for (std::size_t want : {std::size_t(16 * 1024), std::size_t(256 * 1024)}) {
        std::size_t had = head.size();
        head.resize(want);
        in.read(reinterpret_cast<char*>(head.data() + had), std::streamsize(want - had));
        head.resize(had + std::size_t(in.gcount()));
        known = imagePixelSize(head.data(), head.size(), width, height) && width > 0 && height > 0;
        if (known || head.size() < want) break;
    }
    return known;
}

bool MediaObjectFields::documentPhotoIsResized(const std::string& file, bool known, int width, int height,
                                               long long photo_size, CGSize* served) {
    if (served) *served = {};
    if (!isResizablePhotoName(file)) return false;
    // A header that cannot be read: the resizing finds out what the file is.
    if (!known) return photo_size != 0;
    const int boxWidth = photo_size == 1 ? 3840 : photo_size == 3 ? 1280 : 1920;
    const int boxHeight = photo_size == 1 ? 2160 : photo_size == 3 ? 720 : 1080;
    bool resized = photo_size != 0 && (height >= width ? height > boxHeight  // portrait photos are fitted to the box's height
                                                       : width > boxWidth || height > boxHeight);
    if (served) {
        *served = CGSize{double(width), double(height)};
        if (resized) *served = LVDataCenter::resizedImageSize(*served, photo_size);
    }
    return resized;
}

bool MediaObjectFields::documentPhotoIsResized(const std::string& file, long long photo_size, CGSize* served) {
    if (served) *served = {};
    if ((photo_size == 0 && !served) || !isResizablePhotoName(file)) return false;
    int width = 0, height = 0;
    const bool known = photoPixelSize(file, width, height);
    return documentPhotoIsResized(file, known, width, height, photo_size, served);
}

std::string MediaObjectFields::deviceName() { return UserDefaults::standard().stringForKey(SettingsKey::DeviceName); }

std::string MediaObjectFields::playlistCreator() {
    return "M3U " + NSLocalizedString("Playlists") + " (" + deviceName() + ")";
}

std::unique_ptr<PLT_MediaItem> MediaObjectFields::newItem(const std::string& title, const std::string& path,
                                                          const NPT_HttpRequestContext* context,
                                                          PLT_ProtocolInfo* info) {
    if (title.empty()) return nullptr;
    // One look at the name's type for both the protocol information and the class.
    const std::string mime = PLT_MimeType::GetMimeType(path, context);
    PLT_ProtocolInfo found = PLT_ProtocolInfo::GetProtocolInfoFromMimeType(mime, true, context);
    if (!found.IsValid()) return nullptr;
    auto item = std::make_unique<PLT_MediaItem>();
    item->m_Title = title;
    item->m_ObjectClass = PLT_MediaObject::GetUPnPClassFromMimeType(mime);
    if (info) *info = std::move(found);
    return item;
}

PLT_ProtocolInfo MediaObjectFields::withDlnaProfile(const PLT_ProtocolInfo& info, const std::string& profile) {
    if (profile.empty() || !info.IsValid() || !info.GetDLNA_PN().empty()) return info;
    std::string extra = "DLNA.ORG_PN=" + profile;
    if (info.GetExtra() != "*") extra += ";" + info.GetExtra();
    return PLT_ProtocolInfo(info.GetProtocol(), info.GetMask(), info.GetContentType(), extra);
}

std::string MediaObjectFields::photoTypeIdentifier(const PHAsset& asset) {
    for (const auto& res : PHAsset::assetResourcesForAsset(asset))
        if (res.type == PHAssetResourceType::Photo || res.type == PHAssetResourceType::FullSizePhoto)
            return res.uniformTypeIdentifier;
    return {};
}

bool MediaObjectFields::photoAssetIsServedAsStored(const PHAsset& asset, long long photo_size) {
    const std::string uti = photoTypeIdentifier(asset);
    if (uti == "com.compuserve.gif") photo_size = 0;  // animated pictures go out as they are
    return photo_size == 0 && !(asset.mediaSubtypes() & PHAssetMediaSubtypePhotoLive) && uti != "public.heic";
}

CGSize MediaObjectFields::servedPhotoSize(const PHAsset& asset) {
    const CGSize stored{double(asset.pixelWidth()), double(asset.pixelHeight())};
    long long size_type = UserDefaults::standard().integerForKey(SettingsKey::PhotoSizeType);
    if (photoAssetIsServedAsStored(asset, size_type) || size_type < 1 || size_type > 3) return stored;
    // Drawn anew as the server draws it: fitted to (or filling) the setting's
    // box, and a picture smaller than the box enlarged to it.
    const CGSize target = size_type == 1 ? CGSize{3840, 2160} : size_type == 2 ? CGSize{1920, 1080} : CGSize{1280, 720};
    CGRect bounds = UIScreen::mainScreen().bounds();
    const bool landscape = bounds.size.width > bounds.size.height;
    const auto mode = landscape || stored.width > stored.height ? PHImageContentMode::AspectFill
                                                                : PHImageContentMode::AspectFit;
    CGSize got = PHImageManager::deliveredSize(stored, target, mode, PHImageRequestOptionsResizeMode::Exact);
    const bool small = landscape ? (got.width < target.width || got.height < target.height)
                                 : (got.width < target.width && got.height < target.height);
    return small ? LVDataCenter::resizedImageSize(got, size_type) : got;
}

PLT_ProtocolInfo MediaObjectFields::withJpegProfile(const PLT_ProtocolInfo& info, CGSize served) {
    if (!info.IsValid() || ServerPath::lowerAscii(info.GetContentType()) != "image/jpeg") return info;
    if (!(served.width >= 1) || !(served.height >= 1)) return info;  // a size nobody knows keeps the tables' profile
    // Larger than any JPEG profile: the resource names none.
    const std::string profile = MediaProfile::dlnaProfileOfJPEG(int(served.width), int(served.height));
    std::string extra;
    if (!profile.empty()) extra = "DLNA.ORG_PN=" + profile;
    if (info.GetExtra() != "*") {
        std::string_view rest = info.GetExtra();
        while (!rest.empty()) {
            std::size_t end = rest.find(';');
            std::string_view field = rest.substr(0, end);
            if (!field.empty() && !field.starts_with("DLNA.ORG_PN=")) (extra += extra.empty() ? "" : ";") += field;
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    return PLT_ProtocolInfo(info.GetProtocol(), info.GetMask(), info.GetContentType(), extra.empty() ? "*" : extra);
}

PLT_MediaItemResource MediaObjectFields::assetResource(const PHAsset& asset) {
    PLT_MediaItemResource res;
    UserDefaults& defaults = UserDefaults::standard();
    if (asset.mediaType() != PHAssetMediaType::Image) {
        // A video goes out converted to the size the settings ask for: the
        // converted file's size once it exists, none while nobody knows it.
        if (defaults.integerForKey(SettingsKey::VideoSizeType) == 0) {
            res.m_Size = std::uint64_t(std::max<std::int64_t>(0, LVAssetHelper::getAssetFileSize(asset)));
        } else {
            struct stat st {};
            std::string converted = LVDataCenter::ourCachePath() + "/" + LVAssetHelper::convertedVideoFileName(asset);
            if (::stat(converted.c_str(), &st) == 0 && S_ISREG(st.st_mode)) res.m_Size = std::uint64_t(st.st_size);
        }
    } else if (photoAssetIsServedAsStored(asset, defaults.integerForKey(SettingsKey::PhotoSizeType))) {
        // A photo drawn anew for the TV has a size nobody knows before it is made.
        res.m_Size = std::uint64_t(std::max<std::int64_t>(0, LVAssetHelper::getAssetFileSize(asset)));
    }
    if (asset.mediaType() != PHAssetMediaType::Image) {
        if (auto seconds = wholeSeconds(asset.duration())) res.m_Duration = *seconds;
    }
    char resolution[32];
    std::snprintf(resolution, sizeof resolution, "%dx%d", asset.pixelWidth(), asset.pixelHeight());
    res.m_Resolution = resolution;
    return res;
}

void MediaObjectFields::addPerson(PLT_MediaObject& object, std::string_view name, std::string_view role,
                                  unsigned lists) {
    PLT_PersonRole person{std::string(name), std::string(role)};
    // Copies for all lists but the last, which takes the person itself.
    if (lists & Artists) {
        if (lists & (Actors | Authors)) object.m_Artists.push_back(person);
        else object.m_Artists.push_back(std::move(person));
    }
    if (lists & Actors) {
        if (lists & Authors) object.m_Actors.push_back(person);
        else object.m_Actors.push_back(std::move(person));
    }
    if (lists & Authors) object.m_Authors.push_back(std::move(person));
}

} // namespace lv
