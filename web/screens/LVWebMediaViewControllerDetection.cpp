// Detected media: a playing element, a long-pressed image or a copied
// address becomes one WebMediaItem, typed by its address or by the answer to
// a request; HLS playlists are retrieved and their variant chosen. New items
// are listed behind the detected-media button and handed to playMediaItem.
#include <algorithm>
#include <cctype>
#include <memory>

#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/net/URLResponse.h"
#include "platform/net/URLSession.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIPasteboard.h"
#include "platform/ui/UIScreen.h"
#include "server/LVHLSManager.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/LVUIStyle.h"
#include "shell/SettingsKeys.h"
#include "web/screens/LVWebMediaViewController.h"
#include "web/screens/WebMediaRules.h"
#include "web/screens/WebPhotoFile.h"

namespace lv {

namespace {

constexpr const char* kTag = "WebMedia";
// Shared by the three requests below: the HEAD probe for a type, the image fetch and the playlist
// check.
constexpr double kRequestTimeout = 10;
// More than any playlist: a larger body is no playlist.
constexpr std::size_t kMaxPlaylistBytes = 8 << 20;

// The cast through unsigned char is needed: std::tolower has undefined behaviour for a negative
// char, which a non-ASCII byte can be.
std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// The server's own name for the body (Content-Disposition), as one safe component.
std::string dispositionName(const URLResponse& response) {
    // A response without the header gives an empty string, which the callers take as "no name
    // given" and then keep or derive another.
    const std::string* value = response.valueForHTTPHeaderField("Content-Disposition");
    return value ? WebMediaRules::safeFileName(URLResponse::dispositionFileName(*value)) : std::string();
}

// A response counts only with a status of 200-299.
const URLResponse* successful(const URLResponse* response) {
    // Hands back the same pointer or null, so that one test covers both a missing response and a
    // bad status: 204 passes, 304 and 404 give null.
    return response && response->statusCode >= 200 && response->statusCode <= 299 ? response : nullptr;
}

// Compares whole addresses, so two that differ in a query parameter count as two media. It is
// asked before a request is spent and again in afterMediaDetected, when the answer has come.
bool listed(const WebMediaItemList& items, const std::string& url) {
    return std::any_of(items.begin(), items.end(),
                       [&](const WebMediaItemRef& i) { return i->stringForKey(WebMediaKey::media_url) == url; });
}

} // namespace

std::string LVWebMediaViewController::currentPageTitle() const { return webBrowser ? webBrowser->title() : ""; }

// Also sent as the Referer of the requests here; it is empty when there is no browser.
std::string LVWebMediaViewController::currentPageAddress() const { return webBrowser ? webBrowser->URL() : ""; }

std::string LVWebMediaViewController::mediaTitleFromUrl(const std::string& url) const {
    return WebMediaRules::mediaTitleFromUrl(url, currentPageTitle());
}

std::string LVWebMediaViewController::mediaFileNameFromUrl(const std::string& url) {
    return WebMediaRules::mediaFileNameFromUrl(url);
}

void LVWebMediaViewController::updateMediaItemFileTypeByMediaURL(WebMediaItem& item) {
    WebMediaRules::updateMediaItemFileTypeByMediaURL(item);
}

void LVWebMediaViewController::updateMediaItemFileTypeWithMIMEType(WebMediaItem& item, const std::string& mimeType) {
    WebMediaRules::updateMediaItemFileTypeWithMIMEType(item, mimeType);
}

// ---- audio and video ----

void LVWebMediaViewController::onAVDetected(const Value& params) {
    // The item is first filled from the report alone. If that settles its type, it is listed at
    // once; otherwise a HEAD request asks the server and the item is listed when the answer
    // arrives. The vibration comes before the checks, so a repeated address is felt too.
    LVHelper::mediumVibrate();
    auto report = WebMediaRules::readMediaPlayingParams(params);
    if (!report) return;
    // A known address stops here, before any request. Two reports of one address can still both
    // pass while the first waits for its HEAD answer; the second is then turned away by
    // afterMediaDetected.
    if (!WebMediaRules::isWebAddress(report->url) || listed(mediaItems, report->url)) return;
    Log::info(kTag, "AV URL Detected：%s", report->url.c_str());

    auto item = std::make_shared<WebMediaItem>();
    item->set(WebMediaKey::title, Value(mediaTitleFromUrl(report->url)));
    item->set(WebMediaKey::media_url, Value(report->url));
    // Without a reported duration the key stays absent, which keeps "unknown" apart from a
    // duration of zero.
    if (report->duration) item->set(WebMediaKey::duration, Value(*report->duration));
    item->set(WebMediaKey::media_type,
              Value(static_cast<int>(report->isVideo ? WebMediaType::Video : WebMediaType::Audio)));
    item->set(WebMediaKey::file_name, Value(mediaFileNameFromUrl(report->url)));
    if (WebMediaRules::isWebAddress(report->poster)) item->set(WebMediaKey::thumbnail_url, Value(report->poster));

    // A request may outlive the screen. The weak reference lets the screen go away in the
    // meantime, and the callbacks then do nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Last step of both paths, run on the main thread after a request. Playback starts here only
    // when afterMediaDetected returns true; for an HLS item it returns false and its playlist
    // callback starts playback later.
    auto finish = [weak, item] {
        auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
        if (!self) return;
        if (self->controlPanel) self->controlPanel->stop();
        if (self->afterMediaDetected(item)) self->playMediaItem(item);
    };

    // The type the page gave its element or request; else the address's.
    if (!report->mimeType.empty()) updateMediaItemFileTypeWithMIMEType(*item, report->mimeType);
    // The address is trusted this early only if the file name has an extension: "clip.mp4" is
    // typed here, while a bare "watch" goes on to the HEAD request.
    if (!item->contains(WebMediaKey::file_type) &&
        !LVHelper::pathExtension(item->stringForKey(WebMediaKey::file_name)).empty())
        updateMediaItemFileTypeByMediaURL(*item);
    if (item->contains(WebMediaKey::file_type)) {
        finish();
        return;
    }

    URLRequest request(report->url, URLRequestCachePolicy::UseProtocolCachePolicy, kRequestTimeout);
    // HEAD brings the headers without the body, so a long film is not transferred just to learn
    // its type.
    request.HTTPMethod = "HEAD";
    request.setValue(currentPageAddress(), "Referer");
    // With a user agent set for the web view, the server sees the same one here as from the page;
    // an empty setting leaves the session's default.
    const std::string agent = UserDefaults::standard().stringForKey(SettingsKey::WebViewUserAgent);
    if (!agent.empty()) request.setValue(agent, "User-Agent");
    hudShowWithTitle(NSLocalizedString("Loading"));
    auto task = URLSession::sharedSession().dataTaskWithRequest(
        request, [weak, item, finish](const Data&, const URLResponse* response, const std::optional<Error>& error) {
            // Only this new item is touched here; nothing else sees it yet.
            if (const URLResponse* ok = successful(response); ok && !error) {
                // The server's name replaces the one taken from the address; without one the
                // earlier name stays.
                if (std::string name = dispositionName(*ok); !name.empty())
                    item->set(WebMediaKey::file_name, Value(name));
                // Lowered first because MIME types are case-insensitive: "Video/MP4" must be
                // treated like "video/mp4".
                if (!ok->MIMEType.empty()) updateMediaItemFileTypeWithMIMEType(*item, lowered(ok->MIMEType));
            }
            // Reached with no type after a failed request, a missing MIME type or one that set no
            // type. The address then has to do; a failed HEAD does not drop the item.
            if (!item->contains(WebMediaKey::file_type)) updateMediaItemFileTypeByMediaURL(*item);
            // The HUD, the list and the control panel belong to the main thread, so the rest of
            // the work moves there.
            dispatchMainAsync([weak, item, finish] {
                auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
                if (!self) return;
                // An HLS item keeps the HUD for its playlist.
                if (!item->boolForKey(WebMediaKey::hls)) self->hudHide();
                finish();
            });
        });
    task->resume();
}

// ---- photos ----

namespace {

struct PhotoDownload {
    // Captured when the image is detected, so the title comes from the page shown then, even if
    // the browser has moved on before the bytes arrive.
    std::string address, title;
};

// The new photo item, its bytes written into the temporary folder; null when
// they cannot be written.
WebMediaItemRef makePhotoItem(const PhotoDownload& photo, std::string fileName, const std::string& mimeType,
                              const Data& data) {
    // Typing goes in three steps, each tried only while file_type is absent: the MIME type, the
    // address, then plain JPG. The file is written last because its final name depends on what the
    // steps before left in file_name.
    auto item = std::make_shared<WebMediaItem>();
    item->set(WebMediaKey::media_type, Value(static_cast<int>(WebMediaType::Photo)));
    item->set(WebMediaKey::title, Value(photo.title));
    item->set(WebMediaKey::media_url, Value(photo.address));
    item->set(WebMediaKey::thumbnail_url, Value(photo.address));
    // An empty name would leave nothing to write the file under.
    if (fileName.empty()) fileName = "image";
    item->set(WebMediaKey::file_name, Value(fileName));
    if (!mimeType.empty()) WebMediaRules::updateMediaItemFileTypeWithMIMEType(*item, lowered(mimeType));
    if (!item->contains(WebMediaKey::file_type)) WebMediaRules::updateMediaItemFileTypeByMediaURL(*item);
    if (!item->contains(WebMediaKey::file_type)) {
        // This labels the item only; the bytes are written as they came.
        item->set(WebMediaKey::file_ext, Value("jpg"));
        item->set(WebMediaKey::file_type, Value("JPG"));
    }
    // The media server serves the photo from the temporary folder by this name.
    const std::string folder = Sandbox::temporaryPath();
    // The name written may differ from the one asked for, so the item takes over the returned one
    // below. Both file_name and file_downloaded must point at the same file.
    auto written = WebPhotoFile::writeUnderFreeName(folder, item->stringForKey(WebMediaKey::file_name), data);
    if (!written) {
        Log::error(kTag, "Cannot write the image %s into %s", item->stringForKey(WebMediaKey::file_name).c_str(),
                   folder.c_str());
        return nullptr;
    }
    item->set(WebMediaKey::file_name, Value(*written));
    // With this path set, saveMediaItemToFiles finds the photo on disk and skips the name dialog
    // and the download.
    item->set(WebMediaKey::file_downloaded, Value((std::filesystem::path(folder) / *written).string()));
    return item;
}

// Only a known count above the limit refuses the data; when no count can be read the answer is
// true.
bool withinPixelLimit(const Data& data) {
    auto pixels = WebPhotoFile::pixelCount(data);
    return !pixels || *pixels <= WebPhotoFile::kMaxPixels;
}

} // namespace

void LVWebMediaViewController::onPhotoDetected(const std::string& address) {
    LVHelper::mediumVibrate();
    // Checked before the request, so a picture already listed is not fetched a second time.
    if (!WebMediaRules::isWebAddress(address) || listed(mediaItems, address)) return;
    Log::info(kTag, "Image URL Detected：%s", address.c_str());
    PhotoDownload photo{address, mediaTitleFromUrl(address)};

    URLRequest request(address, URLRequestCachePolicy::UseProtocolCachePolicy, kRequestTimeout);
    request.setValue(currentPageAddress(), "Referer");
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Common end of the download and the pasteboard path, run on the main thread. A null item,
    // from a failed write, is dropped. The thumbnail is set only after playMediaItem has accepted
    // the item, so a refused photo does not change the panel's picture.
    auto listPhoto = [weak](WebMediaItemRef item, Data data) {
        auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
        if (!self || !item) return;
        if (self->afterMediaDetected(item) && self->playMediaItem(item) && self->controlPanel)
            self->controlPanel->setThumbnail(UIImage::imageWithData(data));
    };
    auto task = URLSession::sharedSession().dataTaskWithRequest(
        request,
        [photo, listPhoto](const Data& body, const URLResponse* response, const std::optional<Error>& error) {
            // Worked out before the body is judged, because the pasteboard path below needs the
            // name as well when the download has failed.
            std::string name;
            if (const URLResponse* ok = successful(response)) name = dispositionName(*ok);
            // A server name containing "timg." is passed over like an empty one, and the name is
            // taken from the address.
            if (name.empty() || contains(name, "timg.")) name = WebMediaRules::mediaFileNameFromUrl(photo.address);
            // An error page or a picture too large to decode is no photo.
            const URLResponse* ok = successful(response);
            // The order matters: the pixel count is read only from a non-empty body of a
            // successful answer, so an error page is never examined as a picture.
            const bool usable = !error && ok && !body.empty() && withinPixelLimit(body);
            if (usable) {
                // The file is written here, before the hop to the main thread, which keeps the
                // disk work out of the block that updates the screen.
                WebMediaItemRef item = makePhotoItem(photo, name, ok->MIMEType, body);
                dispatchMainAsync([listPhoto, item, body] { listPhoto(item, body); });
                return;
            }
            // The temporary strings live until the end of this whole call, so their c_str()
            // pointers stay valid while the message is written.
            Log::info(kTag, "Download image failed: %s",
                      error ? error->localizedDescription().c_str()
                            : (response ? ("HTTP " + std::to_string(response->statusCode)).c_str() : "no data"));
            // The pasteboard may hold the picture beside its address (copied from another program).
            dispatchMainAsync([photo, name, listPhoto] {
                UIPasteboard& board = UIPasteboard::generalPasteboard();
                auto copied = board.URL();
                // The picture is taken only if the address beside it is exactly the one that
                // failed; otherwise it may be some unrelated image the user copied.
                if (!copied || *copied != photo.address || !board.hasImages()) return;
                UIImage image = board.image();
                // The format follows the file name, so that a ".png" name holds PNG data; with
                // another extension, or none, the picture becomes JPEG at quality 0.8.
                auto data = lowered(LVHelper::pathExtension(name)) == "png" ? UIImagePNGRepresentation(image)
                                                                            : UIImageJPEGRepresentation(image, 0.8);
                if (!data || data->empty()) return;
                // No MIME type is passed, since the bytes were encoded here and not sent by the
                // server; typing starts with the address.
                listPhoto(makePhotoItem(photo, name, "", *data), *data);
            });
        },
        WebPhotoFile::kMaxBytes);
    task->resume();
}

// ---- HLS a page offers ----

void LVWebMediaViewController::watchOfferedPlaylists(WKWebView& page) {
    // The observer is kept by the page, so it holds the screen weakly and does not extend its
    // life.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    page.setResourceObserver([weak](const std::string& url, const std::string& mimeType) {
        // Filters on the address and MIME type alone, before the screen is locked or a request
        // made, since the observer hears of ordinary page resources too.
        if (!WebMediaRules::isWebAddress(url) || !WebMediaRules::looksLikeHLS(url, mimeType)) return;
        if (auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock()))
            self->onPlaylistRequested(url, mimeType);
    });
}

// Queues a check for the playlist and fetches it. The answer is stored in the check on the main
// thread, then takeOfferedPlaylists works through the queue. A second request for an address still
// being checked queues another check; onHLSOffered later drops the repeat.
void LVWebMediaViewController::onPlaylistRequested(const std::string& url, const std::string& mimeType) {
    // Known already, or a variant of a master seen (a live one is fetched again every few seconds).
    if (offeredPlaylists_.count(url) || offeredVariants_.count(url) || listed(mediaItems, url)) return;
    // Read here in the order the page asked for them: a player reads the
    // master playlist before its variants, which are then known as such.
    auto check = std::make_shared<OfferedPlaylistCheck>();
    check->url = url;
    check->mimeType = mimeType;
    // Queued before the request starts, so the queue keeps the order in which the page asked,
    // whatever order the answers come in.
    offeredChecks_.push_back(check);
    URLRequest request(url, URLRequestCachePolicy::UseProtocolCachePolicy, kRequestTimeout);
    request.setValue(currentPageAddress(), "Referer");
    const std::string agent = UserDefaults::standard().stringForKey(SettingsKey::WebViewUserAgent);
    if (!agent.empty()) request.setValue(agent, "User-Agent");
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto task = URLSession::sharedSession().dataTaskWithRequest(
        request, [weak, check](const Data& body, const URLResponse* response, const std::optional<Error>& error) {
            std::string text;
            // A failed request leaves the text empty, but the check is still marked done below.
            // Otherwise it would stay at the front of the queue and hold back the playlists behind
            // it.
            if (successful(response) && !error) text.assign(body.begin(), body.end());
            // The check's body and done flag are written on the main thread, where the queue is
            // also read, so they need no lock.
            dispatchMainAsync([weak, check, text = std::move(text)] {
                check->body = text;
                check->done = true;
                if (auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock()))
                    self->takeOfferedPlaylists();
            });
        },
        kMaxPlaylistBytes);
    task->resume();
}

// Stops at the first unanswered check. Say master M was requested before its variant V and V
// answers first: M is at the front and not done, so nothing happens. When M answers, its variants
// are recorded, then V is taken, found among them and skipped.
void LVWebMediaViewController::takeOfferedPlaylists() {
    while (!offeredChecks_.empty() && offeredChecks_.front()->done) {
        auto check = offeredChecks_.front();
        offeredChecks_.pop_front();
        auto playlist = WebMediaRules::readOfferedPlaylist(check->body, check->url);
        // Not a playlist after all. Its address is not remembered, so a later request for it is
        // checked afresh.
        if (!playlist) continue;
        // The variants are one stream with their master, listed once by it.
        if (playlist->master) offeredVariants_.insert(playlist->variants.begin(), playlist->variants.end());
        else if (offeredVariants_.count(check->url)) continue;
        onHLSOffered(check->url, check->mimeType);
    }
}

// Playlists from the resource observer and from both navigation checks meet here. The address is
// put into the same form as a page's own report, so onAVDetected handles it like a playing
// element.
void LVWebMediaViewController::onHLSOffered(const std::string& url, const std::string& mimeType) {
    // A live playlist is fetched again every few seconds.
    if (!offeredPlaylists_.insert(url).second || listed(mediaItems, url)) return;
    Dictionary params{{"url", Value(url)}, {"is_video", Value(true)}};
    // An absent type leaves the typing to the address or the HEAD request.
    if (!mimeType.empty()) params.set("type", Value(mimeType));
    onAVDetected(Value(std::move(params)));
}

// WebKit waits for the decision, so each path must call decisionHandler exactly once. There is no
// response yet, hence the empty MIME type: the address alone decides.
void LVWebMediaViewController::decidePolicyForNavigationAction(
    WKWebView&, const WKNavigationAction& action, std::function<void(WKNavigationActionPolicy)> decisionHandler) {
    // A link to a playlist: WebKit shows none, the stream is listed instead.
    const std::string& url = action.request.url;
    if (WebMediaRules::isWebAddress(url) && WebMediaRules::looksLikeHLS(url, "")) {
        onHLSOffered(url, "");
        decisionHandler(WKNavigationActionPolicy::Cancel);
        return;
    }
    decisionHandler(WKNavigationActionPolicy::Allow);
}

void LVWebMediaViewController::decidePolicyForNavigationResponse(
    WKWebView&, const WKNavigationResponse& response, std::function<void(WKNavigationResponsePolicy)> decisionHandler) {
    // Second chance, once the server has answered: the MIME type alone decides here, which catches
    // a playlist behind an address that does not look like one.
    if (WebMediaRules::isWebAddress(response.URL) && WebMediaRules::looksLikeHLS("", response.MIMEType)) {
        playlistNavigationStopped_ = true;
        onHLSOffered(response.URL, response.MIMEType);
        decisionHandler(WKNavigationResponsePolicy::Cancel);
        return;
    }
    decisionHandler(WKNavigationResponsePolicy::Allow);
}

// ---- the list ----

bool LVWebMediaViewController::afterMediaDetected(const WebMediaItemRef& item) {
    // Returns true if the caller should play the item now. False means null, already listed, or an
    // HLS item, which is played from the callback below once its playlist is there. This repeated
    // check catches an address listed while a request was under way.
    if (!item || listed(mediaItems, item->stringForKey(WebMediaKey::media_url))) return false;
    mediaItems.push_back(item);
    updateBadgeValueForDetectedItems();
    if (!item->boolForKey(WebMediaKey::hls)) return true;

    runDueRelayDrop();
    // After a HEAD request the loading HUD is still up for an HLS item; an item typed without one
    // has none yet.
    if (!HUD) hudShowWithTitle(NSLocalizedString("Loading"));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    LVHLSManager::sharedInstance().retrieveM3U8(
        item->stringForKey(WebMediaKey::media_url), currentPageAddress(),
        [weak, item](const std::optional<M3U8PlaylistModel>& model, const std::optional<Error>& error) {
            auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
            if (!self) return;
            // The item was listed before the retrieval, so after a failure it stays in the list,
            // without a model.
            if (!model) {
                Log::error(kTag, "Retrieving %s failed: %s", item->stringForKey(WebMediaKey::media_url).c_str(),
                           error ? error->localizedDescription().c_str() : "no playlist");
                self->hudChangeToError(error ? std::optional<std::string>(error->localizedDescription())
                                             : std::optional<std::string>(NSLocalizedString("Error")));
                return;
            }
            self->hudHide();
            // Stored before the item is played or its variants are offered, because
            // selectStreamForMedia reads the model from the item.
            item->hlsModel = *model;
            if (model->mainMediaPlaylist && model->mainMediaPlaylist->isLive()) {
                item->set(WebMediaKey::hls_live, Value(true));
                item->set(WebMediaKey::file_type, Value("LIVE"));
                if (self->controlPanel) self->controlPanel->setMediaTypeIcon(std::string("LIVE"));
            }
            // A choice needs at least two variants. A plain media playlist, or a master with a
            // single variant, is played straight away.
            if (!model->masterPlaylist || model->masterPlaylist->variants.size() < 2)
                self->playMediaItem(item);
            else
                self->selectStreamForMedia(item);
        });
    return false;
}

void LVWebMediaViewController::selectStreamForMedia(const WebMediaItemRef& item) {
    if (!item || !item->hlsModel || !item->hlsModel->masterPlaylist) return;
    // A copy, so the list does not depend on the item's model, which is replaced once a variant
    // has been retrieved.
    const std::vector<M3U8Variant> variants = item->hlsModel->masterPlaylist->variantsSortedByBandwidth(true);
    auto sheet = UIAlertController::alertControllerWithTitle(NSLocalizedString("VIDEO_QUALITY"), "",
                                                             UIAlertControllerStyle::ActionSheet);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (const M3U8Variant& variant : variants) {
        // HLS states bandwidth in bits per second, the title shows bytes: 2,000,000 becomes
        // 250,000 before formatting. The lower bound of 0 keeps a negative value from turning into
        // a huge unsigned one.
        const std::string rate =
            LVDataCenter::getReadableFileSize(static_cast<std::uint64_t>(std::max<std::int64_t>(0, variant.bandwidth / 8)));
        std::string title = rate + "/s";
        // The resolution is optional in a master playlist. With 1280 by 720 the title starts "1280
        // x 720, " before the rate; with no width it is the rate alone.
        if (variant.resolution.width > 0)
            title = std::to_string(static_cast<long long>(variant.resolution.width)) + " x " +
                    std::to_string(static_cast<long long>(variant.resolution.height)) + ", " + title;
        // Copied for the action, which runs long after the loop variable has gone.
        const std::string uri = variant.URI;
        sheet->addAction(UIAlertAction::actionWithTitle(title, UIAlertActionStyle::Default, [weak, item, uri](UIAlertAction&) {
            auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
            if (!self) return;
            self->runDueRelayDrop();
            self->hudShowWithTitle(NSLocalizedString("Loading"));
            // Read before the next line overwrites it: the master's address is the referer for its
            // variant. From then on the item carries the variant's address.
            const std::string referer = item->stringForKey(WebMediaKey::media_url);
            item->set(WebMediaKey::media_url, Value(uri));
            LVHLSManager::sharedInstance().retrieveM3U8(
                uri, referer,
                [weak, item](const std::optional<M3U8PlaylistModel>& model, const std::optional<Error>& error) {
                    auto self = std::static_pointer_cast<LVWebMediaViewController>(weak.lock());
                    if (!self) return;
                    if (!model) {
                        Log::error(kTag, "Retrieving the variant failed: %s",
                                   error ? error->localizedDescription().c_str() : "no playlist");
                        self->hudChangeToError(error ? std::optional<std::string>(error->localizedDescription())
                                                     : std::optional<std::string>(NSLocalizedString("Error")));
                        return;
                    }
                    // The variant's own playlist replaces the master's model, so playMediaItem
                    // gets the chosen stream.
                    item->hlsModel = *model;
                    self->hudHide();
                    self->playMediaItem(item);
                });
        }));
    }
    // With no handler, cancelling leaves the item listed but not played.
    sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel, nullptr));
    // On an iPad an action sheet is shown as a popover, and UIKit raises an exception if it has no
    // anchor. The list button serves as one, or the screen's view while the button has none.
    if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad) {
        UIView* source = btnList && btnList->view() ? btnList->view() : &view();
        sheet->popoverPresentationController().sourceView = source;
        sheet->popoverPresentationController().sourceRect = CGRect{{12, 0}, {1, 1}};
    }
    presentViewController(sheet, true, nullptr);
}

// With three items the button is enabled and shows "3"; with none it is disabled and the empty
// string clears the badge.
void LVWebMediaViewController::updateBadgeValueForDetectedItems() {
    if (!btnList) return;
    const std::size_t n = mediaItems.size();
    btnList->enabled = n != 0;
    // The bar item keeps the value: its view is made again when the bar is laid out.
    btnList->badgeValue = n ? std::to_string(n) : std::string();
    // The button has no view until the bar is laid out; the value set above is kept for that case.
    // The pulse is left out when the list is empty.
    if (UIView* v = btnList->view()) {
        UIBadge::setBadge(*v, btnList->badgeValue);
        if (n) LVUIStyle::pulseAnimationOnView(v);
    }
}

void LVWebMediaViewController::updateMediaBadge() { updateBadgeValueForDetectedItems(); }

} // namespace lv
