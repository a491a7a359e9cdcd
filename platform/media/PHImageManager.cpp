/*
 * Turns a photo-library asset into an upright picture, its stored bytes, a video file or an export
 * session, and hands the result to the caller's handler. Pictures go through sourceImage, which
 * decodes, and imageForAsset, which turns and scales. An asynchronous request gets its id from
 * startRequest, works on a global queue and is closed by finishRequest, which also tells whether
 * it was cancelled. The sets pending_ and cancelled_ are shared by the threads involved and
 * guarded by mutex_. Synchronous requests only draw an id and stay out of both sets.
 */
#include "platform/media/PHImageManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cmath>
#include <utility>

#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/ImageProcessing.h"
#include "platform/media/PhotoFrameDecoder.h"

namespace lv {
namespace {

// The whole file in one buffer, read in as few calls as its size allows.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::vector<std::uint8_t> bytes;
    // The size is only a hint for the reserve: the loop reads until read returns 0, so a file that
    // grows, shrinks or reports no size is still read to its end.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(std::size_t(st.st_size));
    std::size_t have = 0;
    for (;;) {
        // Keeps at least 64 KiB free for the next read. For a file of 3,000,000 bytes the first
        // pass opens the whole reserved capacity, so one call can take it all; the next pass adds
        // 65,536 bytes so that read can report the end.
        if (bytes.size() - have < 65536) bytes.resize(std::max<std::size_t>(bytes.capacity(), have + 65536));
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        have += std::size_t(n);
    }
    ::close(fd);
    // Cuts off the unused tail. An empty file gives an empty vector, not nullopt, which stands for
    // a failed open or read.
    bytes.resize(have);
    return bytes;
}

// Takes exact quarter turns only; another angle, such as -90 or 450, counts as not turned.
UIImageOrientation orientationForRotation(int clockwise) {
    switch (clockwise) {
    case 90: return UIImageOrientation::Right;
    case 180: return UIImageOrientation::Down;
    case 270: return UIImageOrientation::Left;
    default: return UIImageOrientation::Up;
    }
}

struct SourceImage {
    UIImage image;    // possibly decoded below full size
    CGSize fullSize;  // the picture's full size as shown
};

SourceImage atFullSize(UIImage image) {
    // The size is taken before the image is moved from. It serves pictures decoded without
    // reduction, where decoded and full size are the same.
    CGSize size = image ? image.size() : CGSize{};
    return {std::move(image), size};
}

// The asset's picture with the orientation it is shown in. A JPEG is decoded
// at the smallest scale that still covers minPixels (none when zero), so a
// thumbnail of a large photo never holds the full picture in memory.
SourceImage sourceImage(const PHAsset& asset, CGSize minPixels) {
    const PHAssetRecord& r = asset.record();
    if (asset.mediaType() == PHAssetMediaType::Video) {
        auto frame = photo::decodeFirstFrame(r.filePath);
        return atFullSize(frame ? UIImage::imageWithBitmap(std::move(*frame), 1, orientationForRotation(r.rotation))
                                : UIImage());
    }
    if (auto bytes = readFile(r.filePath)) {
        // A known format is settled here, even by failure: a damaged JPEG gives no picture and is
        // not tried again with libavcodec. Unknown formats and unreadable files go on to
        // decodeFirstFrame.
        if (sniffImageFormat(bytes->data(), bytes->size()) != ImageFormat::Unknown) {
            auto decoded = decodeImageAtLeast(bytes->data(), bytes->size(), int(std::ceil(minPixels.width)),
                                              int(std::ceil(minPixels.height)));
            if (!decoded) return {};
            UIImageOrientation o = orientationFromExif(decoded->exifOrientation);
            CGSize full{double(decoded->fullWidth), double(decoded->fullHeight)};
            // The decoder reports the size as stored. A 4000x3000 photo that is shown with a
            // quarter turn has a full size of 3000x4000, and deliveredSize needs that one to get
            // the proportions right.
            if (orientationIsTransposed(o)) std::swap(full.width, full.height);
            return {UIImage::imageWithBitmap(std::move(decoded->bitmap), 1, o), full};
        }
    }
    auto frame = photo::decodeFirstFrame(r.filePath);
    return atFullSize(frame ? UIImage::imageWithBitmap(std::move(*frame), 1, orientationFromExif(r.orientation))
                            : UIImage());
}

} // namespace

PHImageManager& PHImageManager::defaultManager() {
    static PHImageManager manager;
    return manager;
}

// Works from the size as shown and scales both sides by one ratio. For 4000x3000 and a target of
// 400x400 the ratios are 0.1 and 0.133: AspectFit takes the smaller and gives 400x300, AspectFill
// the larger and gives 533x400, which overhangs the target and is not cropped.
CGSize PHImageManager::deliveredSize(CGSize size, CGSize target, PHImageContentMode mode,
                                     PHImageRequestOptionsResizeMode resizeMode) {
    // Written as !(x > 0) so that NaN is caught along with zero and negative values.
    // PHImageManagerMaximumSize, being -1 by -1, ends here and keeps the picture's own size.
    if (resizeMode == PHImageRequestOptionsResizeMode::None || !(target.width > 0) || !(target.height > 0) ||
        !(size.width > 0) || !(size.height > 0))
        return size;
    double rw = target.width / size.width, rh = target.height / size.height;
    double r = mode == PHImageContentMode::AspectFill ? std::max(rw, rh) : std::min(rw, rh);
    if (r >= 1) return size;
    // A very long picture keeps at least one pixel: 10000x10 fitted into 100x100 has ratio 0.01,
    // and its height of 0.1 would otherwise round to 0.
    return {std::max(1.0, std::round(size.width * r)), std::max(1.0, std::round(size.height * r))};
}

UIImage PHImageManager::imageForAsset(const PHAsset& asset, CGSize targetSize, PHImageContentMode contentMode,
                                      PHImageRequestOptionsResizeMode resizeMode) {
    if (!asset) return {};
    // The same test as in deliveredSize. If the two differed, a picture decoded small could be
    // asked for at full size and come out blurred.
    const bool resizes = resizeMode != PHImageRequestOptionsResizeMode::None && targetSize.width > 0 &&
                         targetSize.height > 0;
    SourceImage source = sourceImage(asset, resizes ? targetSize : CGSize{});
    UIImage& image = source.image;
    if (!image) return {};
    // Computed from the full size, not from the decoded one, so the result has the same dimensions
    // whatever scale the decoder chose.
    CGSize out = deliveredSize(source.fullSize, targetSize, contentMode, resizeMode);
    if (out == image.size() && image.imageOrientation() == UIImageOrientation::Up) return image;
    const int ow = int(out.width), oh = int(out.height);
    if (resizeMode == PHImageRequestOptionsResizeMode::Fast && ow > 0 && oh > 0) {
        // Fast: the mean of the area each pixel covers (what the good filter
        // gives when shrinking, at a fraction of its cost).
        std::optional<Bitmap> turned;
        // CGImage holds the pixels as stored, while ow and oh are measured upright. A turned
        // picture therefore has to be made upright before the sizes are compared or shrunk.
        const Bitmap* from = image.CGImage();
        if (image.imageOrientation() != UIImageOrientation::Up) {
            turned = image.uprightBitmap();
            from = turned ? &*turned : nullptr;
        }
        // Averaging areas works only when neither side grows. If the decoded picture is smaller
        // than the output, or a step here fails, the drawing path below takes over.
        if (from && ow <= from->width() && oh <= from->height()) {
            // Turning alone already gave the wanted size, so the turned bitmap is handed over
            // without another pass.
            if (from->width() == ow && from->height() == oh && turned)
                return UIImage::imageWithBitmap(std::move(*turned), 1);
            auto small = Bitmap::create(ow, oh);
            if (small && shrinkByArea(*from, *small)) return UIImage::imageWithBitmap(std::move(*small), 1);
        }
    }
    // Reached for Exact, for None with a turned picture, and for Fast when the shortcut did not
    // apply. Drawing the image applies its orientation and the scaling in one step.
    auto ctx = GraphicsContext::imageContext(out, image.CGImage()->isOpaque(), 1);
    if (!ctx) return {};
    // The best filter for an exact size (or for a picture made larger).
    ctx->setInterpolationQuality(resizeMode == PHImageRequestOptionsResizeMode::Exact ? CGInterpolationQuality::High
                                                                                     : CGInterpolationQuality::Default);
    if (!ctx->drawImage(image, CGRect{{0, 0}, out})) return {};
    return std::move(*ctx).takeImage();
}

// After 2147483647 the atomic counter wraps to a negative value. The next call sees that, returns
// 1 and leaves 2 for the one after, so 0, which is PHInvalidImageRequestID, is not handed out.
PHImageRequestID PHImageManager::nextID() {
    PHImageRequestID id = next_.fetch_add(1);
    if (id <= 0) {  // wrapped: start again above the invalid id
        next_.store(2);
        id = 1;
    }
    return id;
}

// Must run before the work is queued. Otherwise a fast worker could finish the request first, and
// the id inserted afterwards would stay in pending_ for good.
PHImageRequestID PHImageManager::startRequest() {
    PHImageRequestID id = nextID();
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.insert(id);
    return id;
}

// Only looks, so that a worker can skip a decode nobody wants. The cancellation stays recorded for
// finishRequest, which decides what the handler is told.
bool PHImageManager::isCancelled(PHImageRequestID id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_.count(id) > 0;
}

// Both sets change under one lock, so a cancel comes either before this and is reported, or after
// it and does nothing. Call it once for each id from startRequest, or the id stays in pending_.
bool PHImageManager::finishRequest(PHImageRequestID id) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(id);
    return cancelled_.erase(id) > 0;
}

// Only records the wish; a decode already running goes on and its picture is dropped at delivery.
// Ids of synchronous requests are never pending, so cancelling one has no effect.
void PHImageManager::cancelImageRequest(PHImageRequestID id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only a request still under way can be cancelled; others are done.
    if (pending_.count(id)) cancelled_.insert(id);
}

PHImageRequestID PHImageManager::requestImageForAsset(const PHAsset& asset, CGSize targetSize,
                                                      PHImageContentMode contentMode,
                                                      const PHImageRequestOptions* options, ImageHandler handler) {
    // The options are copied because the caller's pointer need not outlive this call. Null means
    // the defaults: asynchronous, with Fast resizing.
    PHImageRequestOptions o = options ? *options : PHImageRequestOptions{};
    if (o.synchronous) {
        PHImageRequestID id = nextID();
        PHImageResultInfo info;
        info.requestID = id;
        UIImage image = imageForAsset(asset, targetSize, contentMode, o.resizeMode);
        if (!image) info.error = asset ? "the picture cannot be decoded" : "no asset";
        if (handler) handler(image, info);
        return id;
    }
    PHImageRequestID id = startRequest();
    // The asset, options and handler are captured by value, since the caller may be long gone when
    // the work runs.
    DispatchQueue::global().async([this, asset, targetSize, contentMode, o, id, handler = std::move(handler)] {
        PHImageResultInfo info;
        info.requestID = id;
        UIImage image;
        if (!isCancelled(id)) {
            image = imageForAsset(asset, targetSize, contentMode, o.resizeMode);
            if (!image) info.error = asset ? "the picture cannot be decoded" : "no asset";
        }
        dispatchMainAsync([this, image, info, handler]() mutable {
            // Asked on the main loop just before the handler, so a cancel that arrives while the
            // picture is decoded, or while this block waits, still counts.
            if (finishRequest(info.requestID)) {
                info.cancelled = true;
                image = UIImage();
            }
            if (handler) handler(image, info);
        });
    });
    return id;
}

PHImageRequestID PHImageManager::requestImageDataAndOrientationForAsset(const PHAsset& asset,
                                                                        const PHImageRequestOptions* options,
                                                                        DataHandler handler) {
    PHImageRequestOptions o = options ? *options : PHImageRequestOptions{};
    PHImageRequestID id = o.synchronous ? nextID() : startRequest();
    // Holds its own copy of the asset and does not touch the manager, so the same code can run on
    // the calling thread or on a worker.
    auto answer = [asset, id]() {
        struct Answer {
            std::optional<std::vector<std::uint8_t>> data;
            std::string uti;
            int orientation = 1;
            PHImageResultInfo info;
        } a;
        a.info.requestID = id;
        if (!asset || asset.mediaType() != PHAssetMediaType::Image) {
            a.info.error = "no still";
            return a;
        }
        const PHAssetRecord& r = asset.record();
        a.data = readFile(r.filePath);
        if (!a.data) a.info.error = "cannot read " + r.filePath;
        // There is no break, so the last Photo resource wins; without one the identifier stays
        // empty. Identifier and orientation are filled in even when the file could not be read.
        for (const auto& res : r.resources)
            if (res.type == PHAssetResourceType::Photo) a.uti = res.uniformTypeIdentifier;
        a.orientation = r.orientation;
        return a;
    };
    if (o.synchronous) {
        auto a = answer();
        if (handler) handler(a.data, a.uti, a.orientation, a.info);
        return id;
    }
    DispatchQueue::global().async([this, answer, id, handler = std::move(handler)] {
        auto a = answer();
        dispatchMainAsync([this, a, id, handler]() mutable {
            // The file has been read by now even for a cancelled request. Only the bytes are
            // dropped; identifier and orientation still reach the handler.
            if (finishRequest(id)) {
                a.info.cancelled = true;
                a.data.reset();
            }
            if (handler) handler(a.data, a.uti, a.orientation, a.info);
        });
    });
    return id;
}

PHImageRequestID PHImageManager::requestAVAssetForVideo(const PHAsset& asset, const PHVideoRequestOptions*,
                                                        VideoHandler handler) {
    PHImageRequestID id = startRequest();
    DispatchQueue::global().async([this, asset, id, handler = std::move(handler)] {
        PHImageResultInfo info;
        info.requestID = id;
        std::optional<PHVideoFile> video;
        // The request is closed before the work, not after it: once a worker has passed this
        // point, cancelling no longer has any effect. The handler then runs right here on the
        // worker, with no hop to the main loop.
        if (finishRequest(id)) {
            info.cancelled = true;
        } else if (asset && asset.mediaType() == PHAssetMediaType::Video) {
            const PHAssetRecord& r = asset.record();
            // Checks only that the file may be read. It is not opened, so a damaged video is still
            // handed out.
            if (::access(r.filePath.c_str(), R_OK) == 0) video = PHVideoFile{r.filePath, r.duration, r.rotation};
            else info.error = "cannot read " + r.filePath;
        } else {
            info.error = "no video";
        }
        if (handler) handler(video, info);
    });
    return id;
}

PHImageRequestID PHImageManager::requestExportSessionForVideo(const PHAsset& asset, const PHVideoRequestOptions*,
                                                              const std::string& exportPreset,
                                                              ExportSessionHandler handler) {
    PHImageRequestID id = startRequest();
    DispatchQueue::global().async([this, asset, id, exportPreset, handler = std::move(handler)] {
        PHImageResultInfo info;
        info.requestID = id;
        std::shared_ptr<AVAssetExportSession> session;
        // Closed up front, as in requestAVAssetForVideo. The tests that follow are ordered so that
        // record() is reached only for a real video asset.
        if (finishRequest(id)) {
            info.cancelled = true;
        } else if (!asset || asset.mediaType() != PHAssetMediaType::Video) {
            info.error = "no video";
        } else if (::access(asset.record().filePath.c_str(), R_OK) != 0) {
            info.error = "cannot read " + asset.record().filePath;
        } else {
            session = AVAssetExportSession::exportSessionWithAsset(AVAsset::assetWithURL(asset.record().filePath),
                                                                   exportPreset);
            if (!session) info.error = "unknown export preset " + exportPreset;
        }
        if (handler) handler(session, info);
    });
    return id;
}

} // namespace lv
