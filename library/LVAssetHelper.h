#pragma once
// The photo library as the rest of the application sees it: five lists of
// collections (moment years, moment clusters, shared albums, smart albums,
// user albums), the "$/Photos" tree the media server publishes, the file-like
// identifier of each asset (its AssetServerID) and the way back, byte sizes,
// thumbnails and the converting card.
//
// Threads: no thread of its own. loadAllAssets runs on the calling
// (background) thread; every other member may be called from any thread.
// `mutex_` (recursive) guards the lists; a load builds each new list without
// the lock and swaps it in, so a reader holding a list sees the old or the
// complete new one and never waits for a scan. The class operations block
// their caller (a synchronous image request; at most 5 s for a video's size).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "library/AssetGroupRecord.h"
#include "platform/graphics/UIImage.h"
#include "platform/media/AVAsset.h"
#include "platform/media/AVAssetExportSession.h"
#include "platform/media/PHAsset.h"
#include "platform/media/PHFetchResult.h"
#include "platform/media/PhotoLibrary.h"

namespace lv {

// The settings an AssetServerID depends on, read at the moment it is made.
struct AssetSizeSettings {
    std::int64_t photoSizeType = 1;  // 0 original, 1 4K, 2 1080p, 3 720p
    std::int64_t videoSizeType = 2;  // 0 original, 1 1080p, 2 720p, 3 480p, 4 360p
    bool rotatePortraitVideo = false;
    // The user's current settings ("PhotoSizeType", "VideoSizeType", "RotatePortraitVideo").
    static AssetSizeSettings current();
};

class LVAssetHelper {
public:
    using GroupList = std::shared_ptr<const std::vector<AssetGroupRecord>>;

    // The shared instance on the shared photo library, made on first use.
    static LVAssetHelper& sharedInstance();
    explicit LVAssetHelper(PHPhotoLibrary& library);
    LVAssetHelper(const LVAssetHelper&) = delete;
    LVAssetHelper& operator=(const LVAssetHelper&) = delete;

    // ---- class operations (shared photo library) ----

    // "<stem> (yyyy-MM-dd HH:mm:ss)" in local time; the stem alone without a date.
    static std::string serverTitleForAsset(const PHAsset& asset);
    // The date and time in the medium styles of the user's locale ("May 1, 2024, 2:03:59 PM").
    static std::string mediumDateTimeText(PHDate date);
    // The date alone in the full style of the user's locale ("Monday, August 15, 2022").
    static std::string fullStyleDateText(PHDate date);
    // <id>/<stem><suffix>.<ext>, with the settings of now or the given ones.
    static std::string serverIDForAsset(const PHAsset& asset);
    static std::string serverIDForAsset(const PHAsset& asset, const AssetSizeSettings& settings);
    // The file name of the asset's converted video in the cache folder. It
    // carries the asset's id, so two videos both called IMG_0043.MOV never
    // share a conversion, and the size suffix, so each setting has its own file.
    static std::string convertedVideoFileName(const PHAsset& asset);
    static std::string convertedVideoFileName(const PHAsset& asset, const AssetSizeSettings& settings);
    // The asset whose id is the path's next-to-last component ("." read as
    // "/"), hidden ones included; empty for fewer than two components or no match.
    static PHAsset getAssetForSeverPath(const std::string& path);
    // Bytes of the still's data, or of the video's file; 0 when unknown.
    static std::int64_t getAssetFileSize(const PHAsset& asset);
    // 160 x 160 (filled) thumbnail of the asset the path names, or, for a path
    // holding "_cvt", the converting card; nil when no asset matches.
    static UIImage getThumbnailForSeverPath(const std::string& path);
    // The image with a gradient and the text drawn over it (the converting card).
    static UIImage drawText(const std::string& text, const UIImage& image);

    // ---- video conversions ----
    //
    // Each writes a new file in the size the settings ("VideoSizeType",
    // "RotatePortraitVideo", read at the call) ask for. The file is made
    // under a temporary name in the destination's folder and renamed when
    // complete, so the destination name never holds a partial file. The
    // handlers run on background queues: the result handler gets the session
    // before it starts, the completion handler YES for a complete file.

    using ExportResultHandler = std::function<void(const std::shared_ptr<AVAssetExportSession>& session)>;
    using ExportCompletionHandler = std::function<void(bool complete)>;

    // A composition drawing a portrait video upright at the height the size
    // setting asks for; nullopt when the video needs none.
    static std::optional<AVVideoComposition> rotateIfNeedForVideoAsset(const AVAsset& asset);
    static std::optional<AVVideoComposition> rotateIfNeedForVideoAsset(const AVAsset& asset, std::int64_t videoSizeType);
    // The preset conversion (the media server's): one at a time through
    // `video_cnv_semaphore`, waiting at most 30 s for it; a destination that
    // exists already counts as done. Blocks the caller while it waits.
    static void convertVideoAsset(const PHAsset& asset, const std::string& toFile, bool networkAccessAllowed,
                                  ExportResultHandler resultHandler, ExportCompletionHandler completionHandler);
    static void convertVideoAsset(const PHAsset& asset, const std::string& toFile, const std::string& withPreset,
                                  bool networkAccessAllowed, ExportResultHandler resultHandler,
                                  ExportCompletionHandler completionHandler);
    // The re-encoding conversion (the photo viewer's and the camera's): H.264
    // and AAC in MPEG-4, exported over an existing destination.
    static void convertVideo(const PHAsset& asset, const std::string& toFile, bool networkAccessAllowed,
                             ExportResultHandler resultHandler, ExportCompletionHandler completionHandler);
    static void convertAVAsset(const AVAsset& asset, const std::string& toFile, ExportResultHandler resultHandler,
                               ExportCompletionHandler completionHandler);
    static void convertAVURLAsset(const AVAsset& asset, const std::string& toFile, ExportResultHandler resultHandler,
                                  ExportCompletionHandler completionHandler);

    // The export preset the preset conversion uses for the asset.
    static std::string exportPresetForAsset(const PHAsset& asset, const AssetSizeSettings& settings);
    // What the re-encoding conversion asks of its session.
    struct ReencodeSettings {
        AVVideoSettings video;
        AVAudioSettings audio;
        std::optional<AVVideoComposition> composition;
    };
    static ReencodeSettings reencodeSettingsForAsset(const AVAsset& asset, const AssetSizeSettings& settings);

    // ---- loading ----

    // Fills the five lists and posts "AssetLoaded"; does nothing without full
    // read access to the library.
    void loadAllAssets();
    void loadMomentAssets();
    void loadSharedAssets();
    void loadSmartAlbumAssets();
    void loadAlbumAssets();
    void _loadFetchResult(const PHFetchResult<PHAssetCollection>& result, std::vector<AssetGroupRecord>& into) const;
    void _loadFetchResult(const PHFetchResult<PHCollectionList>& result, std::vector<AssetGroupRecord>& into) const;

    PHAsset getKeyAssetForCollection(const PHAssetCollection& collection) const;
    PHAsset getKeyAssetForCollection(const PHCollectionList& list) const;
    std::size_t getAssetCountInPHMomentList(const PHCollectionList& list) const;
    std::vector<PHFetchResult<PHAsset>> fetchAssetResultsInPHMomentList(const PHCollectionList& list) const;

    // ---- the "$/Photos" tree ----

    std::optional<std::string> getTitleForAssetDir(const std::string& path) const;
    std::size_t getMediaCountForAssetDir(const std::string& path) const;
    // A count below 1 means all entries from `start` on.
    std::vector<AssetFolderEntry> getMediaContentForAssetDir(const std::string& path, long start, long count) const;

    // ---- properties ----

    bool isLoading() const;
    // nullptr until the first load.
    GroupList yearPhotos() const;
    GroupList clusterPhotos() const;
    GroupList sharedPhotos() const;
    GroupList smartAlbumPhotos() const;
    GroupList albumPhotos() const;
    // The single slot of the preset video conversion.
    std::counting_semaphore<>& video_cnv_semaphore() { return videoConversionSlot_; }

private:
    GroupList listForKind(long kind) const;
    const AssetGroupRecord* recordAt(const GroupList& list, long index) const;

    PHPhotoLibrary& library_;
    mutable std::recursive_mutex mutex_;
    int loading_ = 0;  // loads in progress
    GroupList yearPhotos_, clusterPhotos_, sharedPhotos_, smartAlbumPhotos_, albumPhotos_;
    std::counting_semaphore<> videoConversionSlot_{1};
};

} // namespace lv
