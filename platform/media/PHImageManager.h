#pragma once
// Pictures and files of photo-library assets.
//
// Image requests decode the asset's still (JPEG and PNG with their EXIF
// orientation, other formats through libavcodec) or the first frame of its
// video (turned by its display rotation), and deliver it upright, scaled to
// fit inside or fill the target size (never enlarged). A synchronous request
// calls its handler on the calling thread before it returns; an asynchronous
// one calls it on the main run loop. Video requests answer on a background queue.
//
// Callable from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/PHAsset.h"

namespace lv {

enum class PHImageContentMode : int { AspectFit = 0, AspectFill = 1 };
enum class PHImageRequestOptionsDeliveryMode : int { Opportunistic = 0, HighQualityFormat = 1, FastFormat = 2 };
enum class PHImageRequestOptionsResizeMode : int { None = 0, Fast = 1, Exact = 2 };
enum class PHImageRequestOptionsVersion : int { Current = 0, Unadjusted = 1, Original = 2 };
enum class PHVideoRequestOptionsVersion : int { Current = 0, Original = 1 };

// Asks for the picture at its own size.
constexpr CGSize PHImageManagerMaximumSize{-1, -1};

using PHImageRequestID = std::int32_t;
constexpr PHImageRequestID PHInvalidImageRequestID = 0;

struct PHImageRequestOptions {
    PHImageRequestOptionsDeliveryMode deliveryMode = PHImageRequestOptionsDeliveryMode::Opportunistic;
    PHImageRequestOptionsResizeMode resizeMode = PHImageRequestOptionsResizeMode::Fast;
    PHImageRequestOptionsVersion version = PHImageRequestOptionsVersion::Current;
    bool synchronous = false;
    bool networkAccessAllowed = false;  // everything is local here
};

struct PHVideoRequestOptions {
    PHVideoRequestOptionsVersion version = PHVideoRequestOptionsVersion::Current;
    bool networkAccessAllowed = false;
};

// What accompanies a result (the platform's info dictionary).
struct PHImageResultInfo {
    PHImageRequestID requestID = PHInvalidImageRequestID;
    bool degraded = false;   // always a final result here
    bool cancelled = false;
    std::string error;       // empty when none
};

// A photo-library video handed out as its file.
struct PHVideoFile {
    std::string path;
    double duration = 0;
    int rotation = 0;  // clockwise display rotation
};

class PHImageManager {
public:
    using ImageHandler = std::function<void(const UIImage& image, const PHImageResultInfo& info)>;
    // bytes, uniform type identifier, EXIF orientation (1...8), info
    using DataHandler = std::function<void(const std::optional<std::vector<std::uint8_t>>& data, const std::string& uti,
                                           int orientation, const PHImageResultInfo& info)>;
    using VideoHandler = std::function<void(const std::optional<PHVideoFile>& video, const PHImageResultInfo& info)>;
    using ExportSessionHandler =
        std::function<void(const std::shared_ptr<AVAssetExportSession>& session, const PHImageResultInfo& info)>;

    static PHImageManager& defaultManager();

    PHImageRequestID requestImageForAsset(const PHAsset& asset, CGSize targetSize, PHImageContentMode contentMode,
                                          const PHImageRequestOptions* options, ImageHandler handler);
    // The still's file as it is stored (a Live Photo's still; nothing for a video).
    PHImageRequestID requestImageDataAndOrientationForAsset(const PHAsset& asset, const PHImageRequestOptions* options,
                                                            DataHandler handler);
    PHImageRequestID requestAVAssetForVideo(const PHAsset& asset, const PHVideoRequestOptions* options,
                                            VideoHandler handler);
    // An export session with `preset` over the video's file (every version
    // is the file itself here), answered on a background queue; no session
    // and an error for a still, an unreadable file or an unknown preset.
    PHImageRequestID requestExportSessionForVideo(const PHAsset& asset, const PHVideoRequestOptions* options,
                                                  const std::string& exportPreset, ExportSessionHandler handler);
    // A request not yet answered is answered with `cancelled` and no result.
    void cancelImageRequest(PHImageRequestID requestID);

    // The picture an image request delivers, made on the calling thread.
    static UIImage imageForAsset(const PHAsset& asset, CGSize targetSize, PHImageContentMode contentMode,
                                 PHImageRequestOptionsResizeMode resizeMode);
    // The pixel size such a request delivers for a picture of `size`.
    static CGSize deliveredSize(CGSize size, CGSize targetSize, PHImageContentMode contentMode,
                                PHImageRequestOptionsResizeMode resizeMode);

private:
    // An id for an asynchronous request, remembered until it is answered.
    PHImageRequestID startRequest();
    PHImageRequestID nextID();
    bool isCancelled(PHImageRequestID id);
    // Forgets the request; true when it was cancelled.
    bool finishRequest(PHImageRequestID id);

    std::atomic<PHImageRequestID> next_{1};
    std::mutex mutex_;
    std::unordered_set<PHImageRequestID> pending_, cancelled_;
};

} // namespace lv
