#pragma once
// Fetches images by URL with one GET however many callers wait for the same
// URL, decodes them and keeps them in its image cache (memory and disk).
// Bodies are bounded (a longer one fails) and requests time out; a failed
// request, an error status or bytes that are no image give a nil image with
// an error and cache nothing. Completions run on the main run loop.
//
// Main thread only (the cache itself is thread-safe).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"
#include "platform/net/Error.h"

namespace lv {

class ImageCache;
class URLSession;
class URLSessionTask;

class ImageDownloader {
public:
    using Completion = std::function<void(const UIImage& image, const std::optional<Error>& error)>;
    using Token = std::uint64_t;
    static constexpr std::int64_t kDefaultMaxBodyLength = 20 * 1024 * 1024;
    static constexpr double kDefaultTimeout = 15;

    static ImageDownloader& sharedDownloader();
    explicit ImageDownloader(ImageCache& cache);
    ~ImageDownloader();
    ImageDownloader(const ImageDownloader&) = delete;
    ImageDownloader& operator=(const ImageDownloader&) = delete;

    ImageCache& imageCache() const { return cache_; }
    std::int64_t maxBodyLength = kDefaultMaxBodyLength;
    double timeout = kDefaultTimeout;

    // From the caches when there (the completion then runs on the next turn
    // of the main loop), else downloaded. Returns a token for cancel.
    Token loadImageWithURL(const std::string& url, Completion completion);
    // Always from the network (still one GET for concurrent callers).
    Token downloadImageWithURL(const std::string& url, Completion completion);
    // The completion of `token` will not run; the GET stops when nobody waits.
    void cancel(Token token);
    std::size_t activeDownloads() const { return downloads_.size(); }

private:
    struct Download {
        std::shared_ptr<URLSessionTask> task;
        Token id = 0;  // tells a cancelled GET's late answer from a newer one's
        std::vector<std::pair<Token, Completion>> waiting;
    };
    void finish(const std::string& url, Token id, const UIImage& image, const std::optional<Error>& error);
    ImageCache& cache_;
    std::unique_ptr<URLSession> session_;
    std::map<std::string, Download> downloads_;
    Token next_ = 1;
    std::shared_ptr<bool> alive_;
};

} // namespace lv
