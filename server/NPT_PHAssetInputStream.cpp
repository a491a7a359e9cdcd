/*
 * Requests an asset's bytes in the constructor and blocks there until the library answers or the
 * timeout passes. The answer arrives through a callback, which wraps it in an inner stream, from
 * an open file for a video or from memory for other assets, and hands it over. After that each
 * stream operation is forwarded to the inner stream, or fails if there is none. The constructor
 * settles which of the two holds, so readers need no waiting of their own.
 */
#include "server/NPT_PHAssetInputStream.h"

#include <condition_variable>
#include <fcntl.h>
#include <mutex>

#include "platform/kit/NPT_FileInputStream.h"
#include "server/NPT_NSDataInputStream.h"

// Owned jointly by the stream and the request's callback, so a late callback still finds a live
// mutex after the stream has been deleted.
struct NPT_PHAssetInputStream::Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    bool abandoned = false;  // the stream is gone or gave up waiting: an answer only drops its bytes
    std::unique_ptr<NPT_InputStream> inner;

    void Deliver(std::unique_ptr<NPT_InputStream> stream) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!abandoned) inner = std::move(stream);
        // Set for a null stream too, so a failed fetch ends the wait at once instead of running
        // into the timeout.
        finished = true;
        cv.notify_all();
    }
};

NPT_PHAssetInputStream::NPT_PHAssetInputStream(const lv::PHAsset& asset, std::chrono::milliseconds timeout)
    : asset_(asset), shared_(std::make_shared<Shared>())
{
    if (!asset_) return;
    // The callbacks capture this copy and not `this`, which may be gone when they run.
    auto shared = shared_;
    auto& manager = lv::PHImageManager::defaultManager();
    if (asset_.mediaType() == lv::PHAssetMediaType::Video) {
        lv::PHVideoRequestOptions options;
        options.version = lv::PHVideoRequestOptionsVersion::Original;
        requestID_ = manager.requestAVAssetForVideo(
            asset_, &options, [shared](const std::optional<lv::PHVideoFile>& video, const lv::PHImageResultInfo&) {
                std::unique_ptr<NPT_InputStream> stream;
                int fd = video ? ::open(video->path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
                if (fd >= 0) stream = std::make_unique<NPT_FileInputStream>(fd);
                shared->Deliver(std::move(stream));
            });
    } else {
        lv::PHImageRequestOptions options;
        options.synchronous = true;
        options.networkAccessAllowed = true;
        requestID_ = manager.requestImageDataAndOrientationForAsset(
            asset_, &options,
            [shared](const std::optional<std::vector<std::uint8_t>>& data, const std::string&, int,
                     const lv::PHImageResultInfo&) {
                std::unique_ptr<NPT_InputStream> stream;
                if (data)
                    stream = std::make_unique<NPT_NSDataInputStream>(
                        std::make_shared<const std::vector<std::uint8_t>>(*data));
                shared->Deliver(std::move(stream));
            });
    }
    std::unique_lock<std::mutex> lock(shared_->mutex);
    // An answer given before this line is not missed: the predicate is tested first, and the wait
    // is then skipped. Without a valid request there is nothing to wait for.
    if (requestID_ != lv::PHInvalidImageRequestID)
        shared_->cv.wait_for(lock, timeout, [this] { return shared_->finished; });
    // A stream that gave up waiting stays without data: an answer that comes
    // later must not turn it into a readable one halfway through its reader's
    // calls.
    if (!shared_->finished) shared_->abandoned = true;
}

NPT_PHAssetInputStream::~NPT_PHAssetInputStream()
{
    bool outstanding;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->abandoned = true;
        outstanding = !shared_->finished;
        shared_->inner.reset();
    }
    // Cancelled after the lock is released: a handler run from within the cancel would need the
    // same non-recursive mutex in Deliver.
    if (outstanding && requestID_ != lv::PHInvalidImageRequestID)
        lv::PHImageManager::defaultManager().cancelImageRequest(requestID_);
}

// The pointer is used after the lock is dropped. That holds as long as the library answers once: a
// stream that gave up takes no inner later, and otherwise the destructor is what resets it.
NPT_InputStream* NPT_PHAssetInputStream::Inner()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->inner.get();
}

bool NPT_PHAssetInputStream::HasData() { return Inner() != nullptr; }

NPT_Result NPT_PHAssetInputStream::Read(void* buffer, NPT_Size bytes_to_read, NPT_Size* bytes_read)
{
    NPT_InputStream* inner = Inner();
    if (!inner) return NPT_FAILURE;
    return inner->Read(buffer, bytes_to_read, bytes_read);
}

NPT_Result NPT_PHAssetInputStream::Seek(NPT_Position offset)
{
    NPT_InputStream* inner = Inner();
    return inner ? inner->Seek(offset) : NPT_FAILURE;
}

NPT_Result NPT_PHAssetInputStream::Tell(NPT_Position& offset)
{
    NPT_InputStream* inner = Inner();
    return inner ? inner->Tell(offset) : NPT_FAILURE;
}

NPT_Result NPT_PHAssetInputStream::GetSize(NPT_LargeSize& size)
{
    NPT_InputStream* inner = Inner();
    return inner ? inner->GetSize(size) : NPT_FAILURE;
}

NPT_Result NPT_PHAssetInputStream::GetAvailable(NPT_LargeSize& available)
{
    NPT_InputStream* inner = Inner();
    return inner ? inner->GetAvailable(available) : NPT_FAILURE;
}
