// Resource requests of the built-in media server: where the bytes of a path
// come from (thumbnails, the photo and music libraries, the cache, downloaded
// web media, the documents folder), and the headers the kit gives files, for
// the bodies made here.
#include "server/LVMediaServerDelegate.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <sys/stat.h>

#include "library/LVAssetHelper.h"
#include "library/LVMusicHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathComponents.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/NPT_File.h"
#include "platform/kit/NPT_HttpFileRequestHandler.h"
#include "platform/kit/NPT_Time.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_MimeType.h"
#include "platform/kit/PLT_UPnPMessageHelper.h"
#include "platform/media/MediaProfile.h"
#include "platform/media/PHImageManager.h"
#include "platform/ui/NetworkActivityIndicator.h"
#include "platform/ui/UIScreen.h"
#include "platform/kit/NPT_Url.h"
#include "server/MediaObjectFields.h"
#include "server/NPT_HLSInputStream.h"
#include "server/NPT_NSDataInputStream.h"
#include "server/NPT_PHAssetInputStream.h"
#include "server/NPT_URLInputStream.h"
#include "server/ServerPath.h"
#include "server/VideoConversion.h"
#include "shell/DocumentsPathScope.h"
#include "shell/LVDataCenter.h"
#include "shell/SettingsKeys.h"

namespace {

constexpr const char* kTag = "server";
using Clock = std::chrono::steady_clock;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Follows symbolic links, as stat does, so a link to a regular file counts as a file here.
// plainFileIn uses lstat instead, because there a link must be refused.
bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// isFile of a documents file, from what finding it already looked at when it can.
bool isDocumentFile(const std::string& path) {
    // The stat that the active DocumentsPathScope already holds is preferred, so the answer is
    // about the same entry that ServeFile later sends. Only an entry the scope does not know is
    // looked up again by path.
    struct stat st {};
    if (lv::DocumentsPathScope::statOfEntry(path, st)) return S_ISREG(st.st_mode);
    return isFile(path);
}

using Body = LVMediaServerDelegate::Body;

// Missing bytes and an empty vector both become a null body, so callers have one test for "nothing
// to send". The bytes are moved, not copied, and shared as const, so the cache and several running
// streams can use one buffer.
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
std::string originalVideoPath(const lv::PHAsset& asset, const std::function<bool()>& cancelled) {
    // Shared between this function and the callback. The callback can come after the 30 s are
    // over, so it holds its own reference, and a late answer writes into live memory instead of a
    // finished stack frame.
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
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Waits in slices of 25 ms so that `cancelled` is noticed soon even when the library never
    // answers. wait_for gives up the mutex meanwhile, which lets the callback store its result.
    while (!wait->done && !cancelled() && Clock::now() < deadline)
        wait->cv.wait_for(lock, std::chrono::milliseconds(25));
    // Still under the mutex. An empty path covers a timeout, a cancelled wait and an answer
    // without a file alike; the caller then turns to the converted video.
    return wait->path;
}

// The top folder a request path names: its start decides, never what a
// later component happens to contain.
enum class Route { None, Photos, Music, Cached, Url, Hls, Online, Files };

Route routeOf(const std::string& path) {
    std::vector<std::string> parts = lv::pathComponents(path);
    // A path needs the root "$" and at least one component after it. "$" alone, or a path that
    // starts with anything else, has no route.
    if (parts.size() < 2 || parts[0] != "$") return Route::None;
    // A client that names the root itself ("/$/url/...") reaches "$/$/url/...".
    const std::size_t at = parts.size() > 2 && parts[1] == "$" ? 2 : 1;
    // "$/$/url/x" splits into "$", "$", "url", "x", so `at` is 2 and the route is Url. In
    // "$/Photos/a.jpg" it is 1. Letter case of the folder does not matter.
    const std::string top = lv::ServerPath::lowerAscii(parts[at]);
    // Both folders share a route because ServeFile decides by the media type of the asset it
    // finds, not by the folder name.
    if (top == "photos" || top == "videos") return Route::Photos;
    if (top == "music") return Route::Music;
    if (top == "cached") return Route::Cached;
    if (top == "url") return Route::Url;
    if (top == "hls") return Route::Hls;
    if (top == "online") return Route::Online;
    if (top == "files") return Route::Files;
    return Route::None;
}

constexpr const char kThumbSuffix[] = "_thumb.jpg";
// sizeof counts the closing zero byte, hence the minus one: "_thumb.jpg" gives 10. Cutting that
// many characters from a thumbnail path leaves the path of the item itself.
constexpr std::size_t kThumbLength = sizeof(kThumbSuffix) - 1;
// Nine characters, so "$/Online/clip.mp4" leaves "clip.mp4" as the name to look up among the
// recorded cast files.
constexpr std::size_t kOnlinePrefixLength = sizeof("$/Online/") - 1;

// Album art: the marker ends the path's last component (letter case aside).
bool isThumbnailPath(const std::string& path) {
    // At least one character must precede the marker. This also keeps the index in the last line
    // of the function in range.
    if (path.size() <= kThumbLength) return false;
    std::string tail = lv::ServerPath::lowerAscii(std::string_view(path).substr(path.size() - kThumbLength));
    // "$/Music/song_thumb.jpg" passes. "$/Music/_thumb.jpg" does not, since the character before
    // the marker is a slash and no item name is left.
    return tail == kThumbSuffix && path[path.size() - kThumbLength - 1] != '/';
}

// `name` as a regular file directly inside `folder`: no folder below it, no
// hidden name, and no link, so nothing outside the folder is reached.
std::optional<std::string> plainFileIn(const std::string& folder, const std::string& name) {
    // Leading dots cover "." and ".." as well as hidden names. A zero byte is refused because
    // c_str() would end the name there, and the file checked would not be the one named.
    if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    std::string file = folder + "/" + name;
    struct stat st {};
    // lstat describes the link itself rather than its target, so a symbolic link fails the
    // regular-file test.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return file;
}

// A request that cannot be answered now: the client may ask again later.
NPT_Result answerUnavailable(NPT_HttpResponse& response, const char* retry_after) {
    // Success is returned although the status is 503, because the response is already filled in
    // and has to go out as it stands. `retry_after` is a number of seconds in text form.
    response.SetStatus(503, "Service Unavailable");
    response.GetHeaders().SetHeader("Retry-After", retry_after);
    return NPT_SUCCESS;
}

} // namespace

// The flag is polled by the waits in LockServe, in originalVideoPath and in the video conversion.
// Setting it lets requests that are held up there finish early instead of delaying the stop.
void LVMediaServerDelegate::OnDeviceStopping() { m_Stopping.store(true); }

// Must be cleared on a new start. With the flag still set, a request that finds the serve lock
// taken would be answered 503 at once.
void LVMediaServerDelegate::OnDeviceStarting() { m_Stopping.store(false); }

bool LVMediaServerDelegate::LockServe(std::unique_lock<std::timed_mutex>& lock)
{
    // The lock starts out unowned and is tried for 25 ms at a time. Stopping is looked at only
    // after a failed try, so a free lock is taken even during a stop. On false the caller's lock
    // owns nothing.
    lock = std::unique_lock<std::timed_mutex>(m_ServeLock, std::defer_lock);
    while (!lock.try_lock_for(std::chrono::milliseconds(25)))
        if (Stopping()) return false;
    return true;
}

void LVMediaServerDelegate::NoteRequestedPath(const NPT_String& path, long long photo_size)
{
    // m_CacheLock guards path, photo size and body as one entry, and there is just one. Repeated
    // requests for the same path, such as the ranges a player asks for, keep the body; any other
    // path or size drops it.
    std::lock_guard<std::mutex> lock(m_CacheLock);
    // Exact comparison: "a.jpg" and "A.jpg" are two files here. A body made
    // for another photo size is not this request's either.
    if (m_LastServedPath != path || m_LastServedPhotoSize != photo_size) {
        m_LastServedData.reset();
        m_LastServedPath = path;
        m_LastServedPhotoSize = photo_size;
    }
}

LVMediaServerDelegate::Body LVMediaServerDelegate::CachedBody(const NPT_String& path, long long photo_size)
{
    // Null means either another path or size, or that the body for this one is not made yet. The
    // returned reference keeps the bytes alive even if another request replaces the entry
    // meanwhile.
    std::lock_guard<std::mutex> lock(m_CacheLock);
    return m_LastServedPath == path && m_LastServedPhotoSize == photo_size ? m_LastServedData : nullptr;
}

void LVMediaServerDelegate::KeepBody(const NPT_String& path, long long photo_size, Body body)
{
    // Path and body go in together, so no request sees one path's body under another path.
    std::lock_guard<std::mutex> lock(m_CacheLock);
    // All three fields are written again because another request may have called NoteRequestedPath
    // while this body was being made.
    m_LastServedPath = path;
    m_LastServedPhotoSize = photo_size;
    m_LastServedData = std::move(body);
}

void LVMediaServerDelegate::DropCachedBody()
{
    // Path and size stay, only the bytes go. The next request for the same path finds no body and
    // makes it afresh.
    std::lock_guard<std::mutex> lock(m_CacheLock);
    m_LastServedData.reset();
}

// Sources are tried in a fixed order: thumbnail, kept body, then the route's own source. A branch
// either returns a finished answer or sets `stream` and goes on to ServeStream. A branch that
// finds nothing may leave `stream` null, which ServeStream turns into an error.
NPT_Result LVMediaServerDelegate::ServeFile(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                            NPT_HttpResponse& response, const NPT_String& file_path)
{
    const std::string path = file_path.std();
    const Route route = routeOf(path);
    // Bodies made here depend on the photo size setting as well as the path.
    const long long photo_size = lv::UserDefaults::standard().integerForKey(lv::SettingsKey::PhotoSizeType);
    NoteRequestedPath(file_path, photo_size);

    NPT_InputStreamReference stream;
    NPT_TimeStamp modified;  // unknown unless a song carries its release date
    auto useBody = [&](Body body) { stream = NPT_InputStreamReference(new NPT_NSDataInputStream(std::move(body))); };

    // Documents: a file that exists is served as itself, whatever its name
    // holds; the album art of one ("<name>_thumb.jpg") names no file.
    // The documents folder's real path and the file's own facts are looked up once.
    // A document is opened as it is checked, and served from that descriptor.
    lv::DocumentsPathScope scope(lv::DocumentsPathScope::Entries::Open);
    std::optional<std::string> document;
    // With "$/Files/a.mp4_thumb.jpg", a real file of that name is served as a document. If there
    // is none, `document` is emptied and the request becomes one for the thumbnail of
    // "$/Files/a.mp4".
    if (route == Route::Files) {
        document = lv::LVDataCenter::documentsPathForServerPath(path);
        if (document && !isDocumentFile(*document) && isThumbnailPath(path)) document.reset();
    }

    const bool thumbnail = isThumbnailPath(path) && (route == Route::Photos || route == Route::Music ||
                                                     (route == Route::Files && !document));
    // Thumbnails come before the cache lookup and are not kept in it. They also do without the
    // serve lock, so they need not wait for a photo or song that is being prepared.
    if (thumbnail) {
        lv::UIImage image = lv::LVDataCenter::sharedInstance().getThumbnailByPath(path.substr(0, path.size() - kThumbLength));
        if (!image) return NPT_ERROR_NO_SUCH_ITEM;
        Body body = bodyOf(lv::UIImageJPEGRepresentation(image, 0.8));
        if (!body) return NPT_ERROR_NO_SUCH_ITEM;
        useBody(std::move(body));
    } else if (Body cached = CachedBody(file_path, photo_size)) {
        useBody(std::move(cached));
    } else if (route == Route::Photos) {
        // The lock lives only as long as this branch. Preparing the photo is serialized, while
        // sending it through ServeStream happens after the release.
        std::unique_lock<std::timed_mutex> serve;
        if (!LockServe(serve)) return answerUnavailable(response, "5");
        lv::PHAsset asset = lv::LVAssetHelper::getAssetForSeverPath(lv::ServerPath::withoutExtension(path));
        if (!asset) return NPT_ERROR_NO_SUCH_ITEM;
        if (asset.mediaType() == lv::PHAssetMediaType::Video) {
            serve.unlock();  // its waits hold up no other request
            NPT_Result served = ServeVideoAsset(request, context, response, asset);
            // NOT_IMPLEMENTED is the agreed sign that neither an original nor a converted file
            // could be sent. Any other result, including the 503 of a running conversion, is
            // final.
            if (served != NPT_ERROR_NOT_IMPLEMENTED) return served;
            stream = NPT_InputStreamReference(new NPT_PHAssetInputStream(asset));
        } else if (asset.mediaType() == lv::PHAssetMediaType::Image) {
            Body body = PhotoAssetBody(asset);
            if (body) {
                KeepBody(file_path, photo_size, body);
                useBody(std::move(body));
            } else {
                // No bytes came from the image manager, so the asset is streamed directly. Nothing
                // is kept for the next request in that case.
                stream = NPT_InputStreamReference(new NPT_PHAssetInputStream(asset));
            }
        } else {
            stream = NPT_InputStreamReference(new NPT_PHAssetInputStream(asset));
        }
    } else if (route == Route::Music) {
        std::unique_lock<std::timed_mutex> serve;
        if (!LockServe(serve)) return answerUnavailable(response, "5");
        auto& music = lv::LVMusicHelper::sharedInstance();
        std::optional<std::vector<std::uint8_t>> bytes;
        if (lv::ServerPath::lowerAscii(lv::ServerPath::extensionOf(path)) == "m3u") {
            lv::MPMediaPlaylist playlist = music.getPlaylistFromPath(path);
            if (!playlist) return NPT_ERROR_NO_SUCH_ITEM;
            NPT_HttpUrl base = request.GetUrl();
            NPT_String base_path = base.GetPath();
            // Cuts the name but leaves the slash: "/$/Music/list.m3u" becomes "/$/Music/". The
            // playlist gets this folder as the base for its entries, with the host and port the
            // client itself used.
            base_path.SetLength(base_path.ReverseFind('/') + 1);
            base.SetPath(base_path);
            bytes = music.getPlaylistData(playlist, base.ToStringWithDefaultPort(0, true).std());
        } else {
            lv::MPMediaItem song = music.getMPMediaItemFromPath(path);
            if (!song) return NPT_ERROR_NO_SUCH_ITEM;
            // The cast drops fractions of a second, in keeping with HTTP dates, which carry whole
            // seconds.
            if (auto released = song.releaseDate())
                modified = NPT_TimeStamp::FromSeconds(NPT_Int64(released->timeIntervalSince1970()));
            bytes = music.getMusicData(song);
        }
        Body body = bodyOf(std::move(bytes));
        // A song or playlist that exists but yields no bytes is answered 403, unlike an unknown
        // one, which is reported as no such item.
        if (!body) {
            response.SetStatus(403, "Forbidden");
            return NPT_SUCCESS;
        }
        // Kept so that later range requests for the song do not load all its bytes again.
        KeepBody(file_path, photo_size, body);
        useBody(std::move(body));
    } else if (route == Route::Cached) {
        // Only the last component counts, so folders in the request path have no influence on
        // where the file is looked for. A refused or missing name leaves `stream` null.
        std::optional<std::string> file = plainFileIn(lv::LVDataCenter::ourCachePath(), lv::ServerPath::lastComponent(path));
        if (file) return PLT_HttpServer::ServeFile(request, context, response, NPT_String(*file));
    } else if (route == Route::Url) {
        // The progressive relay: every stream reads its one medium.
        NPT_String text = NPT_Uri::PercentDecode(lv::ServerPath::replaceAll(path, "$/url/", "").c_str());
        stream = NPT_InputStreamReference(new NPT_URLInputStream(text.std()));
    } else if (route == Route::Hls) {
        stream = NPT_InputStreamReference(new NPT_HLSInputStream());
    } else if (route == Route::Online || route == Route::Files) {
        std::optional<std::string> file;
        if (route == Route::Online) {
            // Only what was downloaded for a cast, never another file of the
            // temporary folder: an unknown or refused name is not there.
            if (path.size() > kOnlinePrefixLength) file = CastFileNamed(path.substr(kOnlinePrefixLength));
            if (!file) return NPT_ERROR_NO_SUCH_ITEM;
        } else {
            // Never a file outside the documents folder, whatever the path holds.
            file = document;
        }
        if (file && (route == Route::Files ? isDocumentFile(*file) : isFile(*file))) {
            // Null means that the file goes out unchanged, be it that no resizing applies or that
            // it did not succeed.
            Body resized = ResizedFileBody(*file);
            if (!resized) {
                // The profile the listing named, from the same reading of the file.
                std::string profile;
                const std::string mime = lv::ServerPath::lowerAscii(PLT_MimeType::GetMimeType(*file));
                if (route == Route::Files && mime == "video/mp4") {
                    profile = lv::MediaProfile::dlnaProfileOfMP4(*file);
                } else if (route == Route::Files && mime == "image/jpeg") {
                    lv::CGSize pixels;
                    // Called for the pixel size it hands back; its answer is of no use here. The
                    // JPEG profile is chosen from these dimensions.
                    lv::MediaObjectFields::documentPhotoIsResized(*file, 0, &pixels);
                    profile = lv::MediaProfile::dlnaProfileOfJPEG(int(pixels.width), int(pixels.height));
                }
                if (route == Route::Files) {
                    struct stat st {};
                    // Takes the descriptor over from the scope, so the bytes sent belong to the
                    // file that was checked, even if the path is given to another file in between.
                    // A negative value means no open entry, and the file is served by path below.
                    const int fd = lv::DocumentsPathScope::takeOpenEntry(*file, st);
                    if (fd >= 0) {
                        NPT_InputStreamReference opened;
                        NPT_FileInfo info;
                        NPT_Result result = NPT_File::AdoptRegularFile(fd, st, opened, info);
                        // A failed adoption ends the request. It does not fall back to opening the
                        // path again, which could reach a different file.
                        if (NPT_FAILED(result)) return result;
                        return PLT_HttpServer::ServeOpenedFile(request, context, response, NPT_String(*file),
                                                               std::move(opened), info, profile);
                    }
                }
                return PLT_HttpServer::ServeFile(request, context, response, NPT_String(*file), profile);
            }
            KeepBody(file_path, photo_size, resized);
            useBody(std::move(resized));
        }
    }
    return ServeStream(request, context, response, file_path, stream, modified);
}

NPT_Result LVMediaServerDelegate::ServeVideoAsset(const NPT_HttpRequest& request,
                                                  const NPT_HttpRequestContext& context, NPT_HttpResponse& response,
                                                  const lv::PHAsset& asset)
{
    auto stopping = [this] { return Stopping(); };
    // Setting 0 asks for the original. If the library gives none in time, or sending it fails, the
    // converted video is tried next.
    if (lv::UserDefaults::standard().integerForKey(lv::SettingsKey::VideoSizeType) == 0) {
        std::string original = originalVideoPath(asset, stopping);
        if (!original.empty() && isFile(original) &&
            PLT_HttpServer::ServeFile(request, context, response, NPT_String(original)) == NPT_SUCCESS)
            return NPT_SUCCESS;
    }
    std::string name = lv::LVAssetHelper::convertedVideoFileName(asset);
    std::string converted = lv::LVDataCenter::ourCachePath() + "/" + name;
    // The converted file stays in the cache folder under a name derived from the asset, so later
    // requests skip the export.
    if (!isFile(converted)) {
        // One export per file: a second request waits for the export under
        // way. A body other than the converted one is never sent in its
        // place while it runs (the listing announced the converted video).
        auto outcome = lv::VideoConversion::Convert(asset, converted, std::chrono::seconds(30), stopping);
        if (outcome == lv::VideoConversion::Outcome::Pending) {
            lv::Log::info(kTag, "[MS] Video still converting - %s", name.c_str());
            return answerUnavailable(response, "10");
        }
        // The indicator belongs to the user interface, so it is changed on the main queue and not
        // on the thread that answers the request.
        lv::dispatchMainAsync([] { lv::NetworkActivityIndicator::setVisible(false); });
        lv::Log::info(kTag, "[MS] Video Converted - %s", name.c_str());
    }
    // Checked again instead of relying on the outcome: whatever the conversion reported, only a
    // file that is there can be sent.
    if (isFile(converted)) return PLT_HttpServer::ServeFile(request, context, response, NPT_String(converted));
    return NPT_ERROR_NOT_IMPLEMENTED;  // the caller streams the asset itself
}

LVMediaServerDelegate::Body LVMediaServerDelegate::PhotoAssetBody(const lv::PHAsset& asset)
{
    long long size_type = lv::UserDefaults::standard().integerForKey(lv::SettingsKey::PhotoSizeType);
    lv::PHImageRequestOptions options;
    options.resizeMode = lv::PHImageRequestOptionsResizeMode::Exact;
    options.networkAccessAllowed = true;
    // Synchronous requests run the result block before they return. The blocks below capture
    // `body` and other locals by reference and depend on this.
    options.synchronous = true;
    const std::string uti = lv::MediaObjectFields::photoTypeIdentifier(asset);
    if (uti == "com.compuserve.gif") {
        // Animated pictures go out as they are.
        options.version = lv::PHImageRequestOptionsVersion::Original;
        options.resizeMode = lv::PHImageRequestOptionsResizeMode::None;
        size_type = 0;
    }
    lv::CGSize target = lv::PHImageManagerMaximumSize;
    // The cases are upper picture sizes in pixels. Every other value keeps the full size and turns
    // resizing off, which is also where animated GIFs end up, since their size_type was set to 0.
    switch (size_type) {
    case 1: target = {3840, 2160}; break;
    case 2: target = {1920, 1080}; break;
    case 3: target = {1280, 720}; break;
    default: options.resizeMode = lv::PHImageRequestOptionsResizeMode::None; break;
    }
    auto& manager = lv::PHImageManager::defaultManager();
    Body body;
    // Stored bytes are passed on without decoding, so nothing is lost to a second JPEG
    // compression.
    if (lv::MediaObjectFields::photoAssetIsServedAsStored(asset, size_type)) {
        manager.requestImageDataAndOrientationForAsset(
            asset, &options,
            [&](const std::optional<std::vector<std::uint8_t>>& data, const std::string&, int,
                const lv::PHImageResultInfo&) { if (data) body = bodyOf(std::vector<std::uint8_t>(*data)); });
        return body;
    }
    bool landscape = screenIsLandscape();
    // AspectFit is left for a photo that is not wider than high on a screen that is not landscape.
    // A 3000 x 4000 photo with target 1920 x 1080 then comes out as 810 x 1080.
    auto mode = (landscape || asset.pixelWidth() > asset.pixelHeight()) ? lv::PHImageContentMode::AspectFill
                                                                       : lv::PHImageContentMode::AspectFit;
    manager.requestImageForAsset(asset, target, mode, &options, [&](const lv::UIImage& result, const lv::PHImageResultInfo&) {
        if (!result) return;
        lv::UIImage image = result;
        if (target.width > 0) {
            lv::CGSize got = image.size();
            // On a landscape screen one short side is enough to call the picture small; otherwise
            // both must be short. The 810 x 1080 picture reaches the target height, so it is left
            // alone.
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
    std::string ext = lv::ServerPath::lowerAscii(lv::ServerPath::extensionOf(file));
    const long long photo_size = lv::UserDefaults::standard().integerForKey(lv::SettingsKey::PhotoSizeType);
    // Asked before the serve lock is taken, so files that go out unchanged never wait for other
    // requests.
    if (!lv::MediaObjectFields::documentPhotoIsResized(file, photo_size)) return nullptr;
    std::unique_lock<std::timed_mutex> serve;
    if (!LockServe(serve)) return nullptr;
    lv::UIImage image = lv::UIImage::imageWithContentsOfFile(file);
    if (!image) return nullptr;
    image = lv::LVDataCenter::getResizedImage(image, photo_size);
    if (!image) return nullptr;
    // A PNG stays a PNG because ServeStream derives the content type from the path; a JPEG body
    // under a .png name would be announced wrongly.
    return bodyOf(ext == "png" ? lv::UIImagePNGRepresentation(image) : lv::UIImageJPEGRepresentation(image, 0.8));
}

// Common end of the requests whose body is a stream. The order matters: conditional answer first,
// then headers, then the body with its range, and the DLNA headers last, once the body is set up.
NPT_Result LVMediaServerDelegate::ServeStream(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                              NPT_HttpResponse& response, const NPT_String& file_path,
                                              NPT_InputStreamReference& stream, NPT_TimeStamp modified)
{
    const std::string& path = file_path.std();
    // Matches anywhere in the path, so a component that merely begins with two dots is refused
    // too.
    if (contains(path, "/..") || contains(path, "\\..")) return NPT_ERROR_NO_SUCH_ITEM;
    if (stream.IsNull()) return NPT_FAILURE;

    const NPT_HttpHeaders& headers = request.GetHeaders();
    const NPT_String* range = headers.GetHeaderValue(NPT_HTTP_HEADER_RANGE);
    NPT_TimeStamp since;
    // A request with a Range header is not answered 304; it gets the bytes it asked for.
    if (!range && NPT_SUCCEEDED(PLT_UPnPMessageHelper::GetIfModifiedSince(request, since)) &&
        since.ToSeconds() >= modified.ToSeconds()) {
        lv::Log::info(kTag, "Returning 304 for %s", request.GetUrl().GetPath().GetChars());
        response.SetStatus(304, "Not Modified");
        response.SetProtocol(NPT_HTTP_PROTOCOL_1_1);
        return NPT_SUCCESS;
    }
    // Zero stands for an unknown date. Without one, neither Last-Modified nor the revalidation
    // rule is sent.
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

    // A body of unknown length goes out chunked, and no range of it can be asked for.
    NPT_Position position = 0;
    // Seeking to the current position moves nothing; it only tests whether the stream can seek.
    // Ranges are offered when it can and the length is known.
    if (response.GetEntity()->ContentLengthIsKnown() && NPT_SUCCEEDED(stream->Tell(position)) &&
        NPT_SUCCEEDED(stream->Seek(position)))
        response.GetHeaders().SetHeader(NPT_HTTP_HEADER_ACCEPT_RANGES, "bytes", false);
    PLT_HttpServer::SetupDlnaHeaders(request, context, response, mime);
    return NPT_SUCCESS;
}

namespace {

// The device and inode of `file` when it is a regular file with one link
// (no hard link to a file elsewhere), not a link.
std::optional<std::pair<std::uint64_t, std::uint64_t>> singleLinkFile(const std::string& file) {
    struct stat st {};
    // A second hard link raises st_nlink to 2 and the file is refused. Device and inode together
    // identify the file itself, so a copy with equal content under the same name still differs.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return std::nullopt;
    return std::make_pair(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

constexpr std::size_t kCastFilesKept = 256;

} // namespace

void LVMediaServerDelegate::RecordCastFile(const std::string& name, const std::string& downloaded)
{
    std::optional<std::string> file = plainFileIn(lv::Sandbox::temporaryPath(), name);
    if (!file) return;
    // Both names must lead to the same device and inode. The separate test for an empty identity
    // is needed because two failed lookups would compare as equal.
    auto identity = singleLinkFile(*file);
    // The file the cast made, under the name the push announced.
    if (!identity || singleLinkFile(downloaded) != identity) {
        lv::Log::warning(kTag, "%s is not a downloaded file of its own: not served", name.c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(m_OnlineLock);
    // A name recorded again gets the new identity but keeps its old place in the queue. Each name
    // is therefore queued once, and map and queue hold the same names.
    if (m_CastFiles.insert_or_assign(name, *identity).second) m_CastFileOrder.push_back(name);
    // The 257th name pushes out the earliest recorded one. Its file stays on disk but is no longer
    // served.
    while (m_CastFileOrder.size() > kCastFilesKept) {
        m_CastFiles.erase(m_CastFileOrder.front());
        m_CastFileOrder.pop_front();
    }
}

std::optional<std::string> LVMediaServerDelegate::CastFileNamed(const std::string& name)
{
    std::optional<std::pair<std::uint64_t, std::uint64_t>> recorded;
    {
        // The identity is copied out so that the file system is not touched under the lock. A file
        // replaced since it was recorded has another inode and is not returned.
        std::lock_guard<std::mutex> lock(m_OnlineLock);
        auto it = m_CastFiles.find(name);
        if (it != m_CastFiles.end()) recorded = it->second;
    }
    if (!recorded) return std::nullopt;
    std::optional<std::string> file = plainFileIn(lv::Sandbox::temporaryPath(), name);
    // Still that very file, and still with no second link.
    if (!file || singleLinkFile(*file) != recorded) return std::nullopt;
    return file;
}
