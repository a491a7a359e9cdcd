#pragma once
// Photo-library objects of the folder-backed photo library: an asset is one
// still, video or Live Photo (a still plus the .MOV of the same name) found
// under the library folder. Handles are cheap to copy and immutable; an empty
// handle stands for "nil". Readable from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"

namespace lv {

enum class PHAssetMediaType : int { Unknown = 0, Image = 1, Video = 2, Audio = 3 };

// Bits of PHAsset::mediaSubtypes().
constexpr unsigned PHAssetMediaSubtypePhotoLive = 1u << 3;

enum class PHAssetResourceType : int {
    Photo = 1,
    Video = 2,
    Audio = 3,
    AlternatePhoto = 4,
    FullSizePhoto = 5,
    FullSizeVideo = 6,
    AdjustmentData = 7,
    AdjustmentBasePhoto = 8,
    PairedVideo = 9,
};

using PHDate = Date;

// One file behind an asset.
struct PHAssetResource {
    PHAssetResourceType type = PHAssetResourceType::Photo;
    std::string assetLocalIdentifier;
    std::string originalFilename;       // the file's own name, e.g. "IMG_0042.HEIC"
    std::string uniformTypeIdentifier;  // "public.jpeg", "com.apple.quicktime-movie", ...
    std::string filePath;               // absolute path of the file
};

struct PHAssetRecord {
    std::string localIdentifier;  // contains no "."
    PHAssetMediaType mediaType = PHAssetMediaType::Unknown;
    unsigned mediaSubtypes = 0;
    int pixelWidth = 0;   // as displayed
    int pixelHeight = 0;
    std::optional<PHDate> creationDate;
    std::optional<PHDate> modificationDate;
    double duration = 0;
    bool favorite = false;
    bool hidden = false;
    bool trashed = false;     // lies in the library's ".trash" folder
    int orientation = 1;      // EXIF orientation of the still
    int rotation = 0;         // clockwise display rotation of a video
    std::string filePath;     // the still of a Live Photo, else the file
    std::string relativePath; // below the library folder
    std::int64_t fileSize = 0;
    std::vector<PHAssetResource> resources;  // primary resource first (see assetResourcesForAsset)
};

class PHAssetCollection;
class PHFetchOptions;
template <class T> class PHFetchResult;

class PHAsset {
public:
    PHAsset() = default;
    explicit PHAsset(std::shared_ptr<const PHAssetRecord> r) : r_(std::move(r)) {}

    explicit operator bool() const { return r_ != nullptr; }
    bool operator==(const PHAsset& o) const { return r_ == o.r_; }

    const std::string& localIdentifier() const { return r_->localIdentifier; }
    PHAssetMediaType mediaType() const { return r_->mediaType; }
    unsigned mediaSubtypes() const { return r_->mediaSubtypes; }
    int pixelWidth() const { return r_->pixelWidth; }
    int pixelHeight() const { return r_->pixelHeight; }
    const std::optional<PHDate>& creationDate() const { return r_->creationDate; }
    const std::optional<PHDate>& modificationDate() const { return r_->modificationDate; }
    double duration() const { return r_->duration; }
    bool isFavorite() const { return r_->favorite; }
    bool isHidden() const { return r_->hidden; }
    // The stand-in's own access to the files; not part of the Photos surface.
    const PHAssetRecord& record() const { return *r_; }

    // Class fetches, on the shared photo library.
    static PHFetchResult<PHAsset> fetchAssetsWithLocalIdentifiers(const std::vector<std::string>& ids,
                                                                  const PHFetchOptions* options);
    static PHFetchResult<PHAsset> fetchAssetsInAssetCollection(const PHAssetCollection& collection,
                                                               const PHFetchOptions* options);
    static PHFetchResult<PHAsset> fetchKeyAssetsInAssetCollection(const PHAssetCollection& collection,
                                                                  const PHFetchOptions* options);
    static PHFetchResult<PHAsset> fetchAssetsWithOptions(const PHFetchOptions* options);
    // The asset's files: an edit's adjustment data (an ".AAE" sidecar) comes
    // first, then the photo or video, then a Live Photo's paired video.
    static std::vector<PHAssetResource> assetResourcesForAsset(const PHAsset& asset);

private:
    std::shared_ptr<const PHAssetRecord> r_;
};

} // namespace lv
