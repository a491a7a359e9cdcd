// Resource requests of the built-in media server: where the bytes of a path
// come from (thumbnails, the photo and music libraries, the cache, downloaded
// web media, the documents folder), and the headers the kit gives files, for
// the bodies made here.
#include "server/LVMediaServerDelegate.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <sys/stat.h>

#include "library/LVAssetHelper.h"
#include "library/LVMusicHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/NPT_HttpFileRequestHandler.h"
#include "platform/kit/NPT_Time.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_MimeType.h"
#include "platform/kit/PLT_UPnPMessageHelper.h"
#include "platform/media/PHImageManager.h"
#include "platform/ui/NetworkActivityIndicator.h"
#include "platform/ui/UIScreen.h"
#include "server/NPT_NSDataInputStream.h"
#include "server/NPT_PHAssetInputStream.h"
#include "server/VideoConversion.h"
#include "shell/LVDataCenter.h"
#include "shell/SettingsKeys.h"

namespace {

constexpr const char* kTag = "server";
using Clock = std::chrono::steady_clock;

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string replaceAll(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
    return text;
}

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& path) {
    std::string name = lastComponent(path);
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string withoutExtension(const std::string& path) {
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

using Body = LVMediaServerDelegate::Body;

Body bodyOf(std::optional<std::vector<std::uint8_t>>&& bytes) {
    if (!bytes || bytes->empty()) return nullptr;
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
}

bool screenIsLandscape() {
    lv::CGRect bounds = lv::UIScreen::mainScreen().bounds();
    return bounds.size.width > bounds.size.height;
}

// The original file of a photo-library video, when the library hands it out
// within 30 s.
std::string originalVideoPath(const lv::PHAsset& asset) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::string path;
    };
    auto wait = std::make_shared<Wait>();
    lv::PHVideoRequestOptions options;
    options.version = lv::PHVideoRequestOptionsVersion::Original;
    lv::PHImageManager::defaultManager().requestAVAssetForVideo(
        asset, &options, [wait](const std::optional<lv::PHVideoFile>& video, const lv::PHImageResultInfo&) {
            std::lock_guard<std::mutex> lock(wait->mutex);
            if (video) wait->path = video->path;
            wait->done = true;
            wait->cv.notify_all();
        });
    std::unique_lock<std::mutex> lock(wait->mutex);
    wait->cv.wait_for(lock, std::chrono::seconds(30), [&] { return wait->done; });
    return wait->path;
}

std::string primaryTypeIdentifier(const lv::PHAsset& asset) {
    for (const auto& res : lv::PHAsset::assetResourcesForAsset(asset))
        if (res.type == lv::PHAssetResourceType::Photo || res.type == lv::PHAssetResourceType::FullSizePhoto)
            return res.uniformTypeIdentifier;
    return {};
}

} // namespace

void LVMediaServerDelegate::NoteRequestedPath(const NPT_String& path)
{
    std::lock_guard<std::mutex> lock(m_CacheLock);
    // Exact comparison: "a.jpg" and "A.jpg" are two files here.
    if (m_LastServedPath != path) {
        m_LastServedData.reset();
        m_LastServedPath = path;
    }
}

LVMediaServerDelegate::Body LVMediaServerDelegate::CachedBody(const NPT_String& path)
{
    std::lock_guard<std::mutex> lock(m_CacheLock);
    return m_LastServedPath == path ? m_LastServedData : nullptr;
}

void LVMediaServerDelegate::KeepBody(const NPT_String& path, Body body)
{
    // Path and body go in together, so no request sees one path's body under another path.
    std::lock_guard<std::mutex> lock(m_CacheLock);
    m_LastServedPath = path;
    m_LastServedData = std::move(body);
}

void LVMediaServerDelegate::DropCachedBody()
{
    std::lock_guard<std::mutex> lock(m_CacheLock);
    m_LastServedData.reset();
}

NPT_Result LVMediaServerDelegate::ServeFile(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                            NPT_HttpResponse& response, const NPT_String& file_path)
{
    const std::string path = file_path.std();
    const std::string low = lower(path);
    NoteRequestedPath(file_path);

    NPT_InputStreamReference stream;
    NPT_TimeStamp modified;  // unknown unless a song carries its release date
    auto useBody = [&](Body body) { stream = NPT_InputStreamReference(new NPT_NSDataInputStream(std::move(body))); };

    if (contains(low, "_thumb.jpg")) {
        lv::UIImage image = lv::LVDataCenter::sharedInstance().getThumbnailByPath(replaceAll(path, "_thumb.jpg", ""));
        if (!image) return NPT_ERROR_NO_SUCH_ITEM;
        Body body = bodyOf(lv::UIImageJPEGRepresentation(image, 0.8));
        if (!body) return NPT_ERROR_NO_SUCH_ITEM;
        useBody(std::move(body));
    } else if (Body cached = CachedBody(file_path)) {
        useBody(std::move(cached));
    } else if (contains(low, "$/photos") || contains(low, "$/videos")) {
        std::lock_guard<std::mutex> serve(m_ServeLock);
        lv::PHAsset asset = lv::LVAssetHelper::getAssetForSeverPath(withoutExtension(path));
        if (!asset) return NPT_ERROR_NO_SUCH_ITEM;
        if (asset.mediaType() == lv::PHAssetMediaType::Video) {
            NPT_Result served = ServeVideoAsset(request, context, response, asset);
            if (served != NPT_ERROR_NOT_IMPLEMENTED) return served;
            stream = NPT_InputStreamReference(new NPT_PHAssetInputStream(asset));
        } else if (asset.mediaType() == lv::PHAssetMediaType::Image) {
            Body body = PhotoAssetBody(asset);
            if (body) {
                KeepBody(file_path, body);
                useBody(std::move(body));
            } else {
                stream = NPT_InputStreamReference(new NPT_PHAssetInputStream(asset));
            }
        } else {
            stream = NPT_InputStreamReference(new NPT_PHAssetInputStream(asset));
        }
    } else if (contains(low, "$/music")) {
        std::lock_guard<std::mutex> serve(m_ServeLock);
        auto& music = lv::LVMusicHelper::sharedInstance();
        std::optional<std::vector<std::uint8_t>> bytes;
        if (lower(extensionOf(path)) == "m3u") {
            lv::MPMediaPlaylist playlist = music.getPlaylistFromPath(path);
            if (!playlist) return NPT_ERROR_NO_SUCH_ITEM;
            NPT_HttpUrl base = request.GetUrl();
            NPT_String base_path = base.GetPath();
            base_path.SetLength(base_path.ReverseFind('/') + 1);
            base.SetPath(base_path);
            bytes = music.getPlaylistData(playlist, base.ToStringWithDefaultPort(0, true).std());
        } else {
            lv::MPMediaItem song = music.getMPMediaItemFromPath(path);
            if (!song) return NPT_ERROR_NO_SUCH_ITEM;
            if (auto released = song.releaseDate())
                modified = NPT_TimeStamp::FromSeconds(NPT_Int64(released->timeIntervalSince1970()));
            bytes = music.getMusicData(song);
        }
        Body body = bodyOf(std::move(bytes));
        if (!body) {
            response.SetStatus(403, "Forbidden");
            return NPT_SUCCESS;
        }
        KeepBody(file_path, body);
        useBody(std::move(body));
    } else if (contains(low, "$/cached")) {
        std::string file = lv::LVDataCenter::ourCachePath() + "/" + lastComponent(path);
        if (isFile(file)) return PLT_HttpServer::ServeFile(request, context, response, NPT_String(file));
    } else if (contains(low, "$/url") || contains(low, "$/hls")) {
        // The relays of web media answer here once they exist.
        return NPT_ERROR_NO_SUCH_ITEM;
    } else if (contains(low, "$/online") || contains(low, "$/files")) {
        std::optional<std::string> file;
        if (contains(low, "$/online")) {
            file = lv::Sandbox::temporaryPath() + "/" + replaceAll(path, "$/Online/", "");
        } else {
            // Never a file outside the documents folder, whatever the path holds.
            file = lv::LVDataCenter::documentsPathForServerPath(path);
        }
        if (file && isFile(*file)) {
            Body resized = ResizedFileBody(*file);
            if (!resized) return PLT_HttpServer::ServeFile(request, context, response, NPT_String(*file));
            KeepBody(file_path, resized);
            useBody(std::move(resized));
        }
    }
    return ServeStream(request, context, response, file_path, stream, modified);
}

NPT_Result LVMediaServerDelegate::ServeVideoAsset(const NPT_HttpRequest& request,
                                                  const NPT_HttpRequestContext& context, NPT_HttpResponse& response,
                                                  const lv::PHAsset& asset)
{
    if (lv::UserDefaults::standard().integerForKey(lv::SettingsKey::VideoSizeType) == 0) {
        std::string original = originalVideoPath(asset);
        if (!original.empty() && isFile(original) &&
            PLT_HttpServer::ServeFile(request, context, response, NPT_String(original)) == NPT_SUCCESS)
            return NPT_SUCCESS;
    }
    std::string name = lv::LVAssetHelper::convertedVideoFileName(asset);
    std::string converted = lv::LVDataCenter::ourCachePath() + "/" + name;
    if (!isFile(converted)) {
        if (lv::VideoConversion::Convert(asset, converted, std::chrono::seconds(30))) {
            lv::dispatchMainAsync([] { lv::NetworkActivityIndicator::setVisible(false); });
            lv::Log::info(kTag, "[MS] Video Converted - %s", name.c_str());
        }
    }
    if (isFile(converted)) return PLT_HttpServer::ServeFile(request, context, response, NPT_String(converted));
    return NPT_ERROR_NOT_IMPLEMENTED;  // the caller streams the asset itself
}

LVMediaServerDelegate::Body LVMediaServerDelegate::PhotoAssetBody(const lv::PHAsset& asset)
{
    long long size_type = lv::UserDefaults::standard().integerForKey(lv::SettingsKey::PhotoSizeType);
    lv::PHImageRequestOptions options;
    options.resizeMode = lv::PHImageRequestOptionsResizeMode::Exact;
    options.networkAccessAllowed = true;
    options.synchronous = true;
    std::string uti = primaryTypeIdentifier(asset);
    if (uti == "com.compuserve.gif") {
        // Animated pictures go out as they are.
        options.version = lv::PHImageRequestOptionsVersion::Original;
        options.resizeMode = lv::PHImageRequestOptionsResizeMode::None;
        size_type = 0;
    }
    lv::CGSize target = lv::PHImageManagerMaximumSize;
    switch (size_type) {
    case 1: target = {3840, 2160}; break;
    case 2: target = {1920, 1080}; break;
    case 3: target = {1280, 720}; break;
    default: options.resizeMode = lv::PHImageRequestOptionsResizeMode::None; break;
    }
    auto& manager = lv::PHImageManager::defaultManager();
    Body body;
    if (size_type == 0 && !(asset.mediaSubtypes() & lv::PHAssetMediaSubtypePhotoLive) && uti != "public.heic") {
        manager.requestImageDataAndOrientationForAsset(
            asset, &options,
            [&](const std::optional<std::vector<std::uint8_t>>& data, const std::string&, int,
                const lv::PHImageResultInfo&) { if (data) body = bodyOf(std::vector<std::uint8_t>(*data)); });
        return body;
    }
    bool landscape = screenIsLandscape();
    auto mode = (landscape || asset.pixelWidth() > asset.pixelHeight()) ? lv::PHImageContentMode::AspectFill
                                                                       : lv::PHImageContentMode::AspectFit;
    manager.requestImageForAsset(asset, target, mode, &options, [&](const lv::UIImage& result, const lv::PHImageResultInfo&) {
        if (!result) return;
        lv::UIImage image = result;
        if (target.width > 0) {
            lv::CGSize got = image.size();
            bool small = landscape ? (got.width < target.width || got.height < target.height)
                                   : (got.width < target.width && got.height < target.height);
            if (small) image = lv::LVDataCenter::getResizedImage(image);
        }
        body = bodyOf(lv::UIImageJPEGRepresentation(image, 0.8));
    });
    return body;
}

LVMediaServerDelegate::Body LVMediaServerDelegate::ResizedFileBody(const std::string& file)
{
    std::string ext = lower(extensionOf(file));
    if (ext != "jpg" && ext != "jpeg" && ext != "png") return nullptr;
    if (lv::UserDefaults::standard().integerForKey(lv::SettingsKey::PhotoSizeType) == 0) return nullptr;
    std::lock_guard<std::mutex> serve(m_ServeLock);
    lv::UIImage image = lv::UIImage::imageWithContentsOfFile(file);
    if (!image) return nullptr;
    image = lv::LVDataCenter::getResizedImage(image);
    if (!image) return nullptr;
    return bodyOf(ext == "png" ? lv::UIImagePNGRepresentation(image) : lv::UIImageJPEGRepresentation(image, 0.8));
}

NPT_Result LVMediaServerDelegate::ServeStream(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                              NPT_HttpResponse& response, const NPT_String& file_path,
                                              NPT_InputStreamReference& stream, NPT_TimeStamp modified)
{
    const std::string& path = file_path.std();
    if (contains(path, "/..") || contains(path, "\\..")) return NPT_ERROR_NO_SUCH_ITEM;
    if (stream.IsNull()) return NPT_FAILURE;

    const NPT_HttpHeaders& headers = request.GetHeaders();
    const NPT_String* range = headers.GetHeaderValue(NPT_HTTP_HEADER_RANGE);
    NPT_TimeStamp since;
    if (!range && NPT_SUCCEEDED(PLT_UPnPMessageHelper::GetIfModifiedSince(request, since)) &&
        since.ToSeconds() >= modified.ToSeconds()) {
        lv::Log::info(kTag, "Returning 304 for %s", request.GetUrl().GetPath().GetChars());
        response.SetStatus(304, "Not Modified");
        response.SetProtocol(NPT_HTTP_PROTOCOL_1_1);
        return NPT_SUCCESS;
    }
    if (modified.ToNanos() != 0) {
        response.GetHeaders().SetHeader(NPT_HTTP_HEADER_LAST_MODIFIED,
                                        NPT_DateTime(modified).ToString(NPT_DateTime::FORMAT_RFC_1123));
        response.GetHeaders().SetHeader("Cache-Control", "max-age=0,must-revalidate");
    }
    NPT_TimeStamp now;
    NPT_System::GetCurrentTimeStamp(now);
    response.GetHeaders().SetHeader(NPT_HTTP_HEADER_DATE, NPT_DateTime(now).ToString(NPT_DateTime::FORMAT_RFC_1123));
    if (!response.GetEntity()) return NPT_ERROR_INVALID_PARAMETERS;

    std::string mime = PLT_MimeType::GetMimeType(path, &context);
    response.GetEntity()->SetContentType(mime.c_str());
    NPT_Result result =
        NPT_HttpFileRequestHandler::SetupResponseBody(response, stream, range ? range->GetChars() : nullptr);
    if (result != NPT_SUCCESS) return result;

    NPT_Position position = 0;
    if (NPT_SUCCEEDED(stream->Tell(position)) && NPT_SUCCEEDED(stream->Seek(position)))
        response.GetHeaders().SetHeader(NPT_HTTP_HEADER_ACCEPT_RANGES, "bytes", false);
    if (headers.GetHeader("getcontentFeatures.dlna.org")) {
        std::string dlna = PLT_MimeType::GetDlnaExtension(mime, &context);
        if (!dlna.empty() && dlna != "*")
            response.GetHeaders().SetHeader("ContentFeatures.DLNA.ORG", dlna.c_str(), false);
    }
    const NPT_String* mode = headers.GetHeaderValue("transferMode.dlna.org");
    response.GetHeaders().SetHeader("TransferMode.DLNA.ORG", mode ? mode->GetChars() : "Streaming", false);
    if (headers.GetHeader("TimeSeekRange.dlna.org")) {
        // A body made here has no time index to seek in.
        response.SetStatus(406, "Not Acceptable");
        response.GetEntity()->Clear();
    }
    return NPT_SUCCESS;
}
