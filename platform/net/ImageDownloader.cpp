/*
 * Answers from the image cache or joins callers to a running GET for the same URL. Each URL in
 * flight has one entry in downloads_ with its task and the waiting completions; a good answer is
 * decoded and stored, then finish hands the result to those still waiting. The entry's id is the
 * token of the caller that started the GET, so an answer can be matched with its own entry.
 */
#include "platform/net/ImageDownloader.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/net/ImageCache.h"
#include "platform/net/URLSession.h"

namespace lv {

namespace {
const char* kDomain = "ImageDownloaderErrorDomain";
}

ImageDownloader& ImageDownloader::sharedDownloader() {
    static auto* d = new ImageDownloader(ImageCache::sharedImageCache());
    return *d;
}

ImageDownloader::ImageDownloader(ImageCache& cache)
    : cache_(cache),
      session_(std::make_unique<URLSession>(URLSessionConfiguration::defaultSessionConfiguration(), nullptr,
                                            URLSession::mainQueue())),
      alive_(std::make_shared<bool>(true)) {}

ImageDownloader::~ImageDownloader() {
    *alive_ = false;
    // The flag is already false here, so a completion set off by cancelling returns before it
    // touches this object.
    session_->invalidateAndCancel();
    session_.reset();
}

ImageDownloader::Token ImageDownloader::loadImageWithURL(const std::string& url, Completion completion) {
    UIImage cached = cache_.imageFromCacheForKey(url);
    if (!cached) return downloadImageWithURL(url, std::move(completion));
    Token token = next_++;
    std::weak_ptr<bool> alive = alive_;
    // Posted even though the image is at hand, so that the caller has its token before the
    // completion runs.
    dispatchMainAsync([alive, cached, completion = std::move(completion)] {
        if (auto a = alive.lock(); a && *a && completion) completion(cached, std::nullopt);
    });
    return token;
}

ImageDownloader::Token ImageDownloader::downloadImageWithURL(const std::string& url, Completion completion) {
    Token token = next_++;
    auto it = downloads_.find(url);
    if (it != downloads_.end()) {
        it->second.waiting.emplace_back(token, std::move(completion));
        return token;
    }
    Download& d = downloads_[url];
    d.id = token;
    d.waiting.emplace_back(token, std::move(completion));
    URLRequest request(url, URLRequestCachePolicy::UseProtocolCachePolicy, timeout);
    std::weak_ptr<bool> alive = alive_;
    d.task = session_->dataTaskWithRequest(
        request,
        [this, alive, url, token](const Data& data, const URLResponse* response, const std::optional<Error>& error) {
            auto a = alive.lock();
            if (!a || !*a) return;
            if (error) return finish(url, token, {}, error);
            if (response && response->statusCode >= 400)
                return finish(url, token, {}, Error{kDomain, response->statusCode, "HTTP status " + std::to_string(response->statusCode)});
            // Checked before decoding, so that a cancelled GET caches nothing. Say token 1 is
            // cancelled and token 2 then asks for the same URL: the entry's id is now 2, and a
            // late answer to 1 is dropped.
            if (auto it = downloads_.find(url); it == downloads_.end() || it->second.id != token) return;
            UIImage image = UIImage::imageWithData(data);
            if (!image) return finish(url, token, {}, Error{kDomain, -1, "The data is not an image."});
            cache_.storeImage(image, data, url, true);
            finish(url, token, image, std::nullopt);
        },
        maxBodyLength);
    d.task->resume();
    return token;
}

void ImageDownloader::finish(const std::string& url, Token id, const UIImage& image, const std::optional<Error>& error) {
    auto it = downloads_.find(url);
    if (it == downloads_.end() || it->second.id != id) return;
    // The waiters are moved out and the entry erased before any completion runs, so a completion
    // may ask for the same URL again and start a fresh GET.
    auto waiting = std::move(it->second.waiting);
    downloads_.erase(it);
    for (auto& [token, completion] : waiting)
        if (completion) completion(image, error);
}

void ImageDownloader::cancel(Token token) {
    for (auto it = downloads_.begin(); it != downloads_.end(); ++it) {
        auto& w = it->second.waiting;
        for (auto j = w.begin(); j != w.end(); ++j) {
            if (j->first != token) continue;
            w.erase(j);
            // The GET goes on for the other waiters; only the last one to leave stops it.
            if (w.empty()) {
                it->second.task->cancel();
                downloads_.erase(it);
            }
            return;
        }
    }
}

} // namespace lv
