// Thumbnails of the media server's items, of local files and the placeholders
// of table cells, kept in the cache "DataCenter.Thumbnails".
#include <cmath>

#include "library/LVAssetHelper.h"
#include "library/LVMusicHelper.h"
#include "library/MDAudioFile.h"
#include "platform/media/AVAssetImageGenerator.h"
#include "platform/media/PhotoFrameDecoder.h"
#include "platform/ui/UIScreen.h"
#include "shell/ImageEffects.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"

namespace lv {

namespace {

// The top folder of a server path ("$/<top>/..."), empty when it has none.
std::string topFolder(const std::string& path) {
    if (!path.starts_with("$/")) return {};
    auto end = path.find('/', 2);
    return path.substr(2, end == std::string::npos ? std::string::npos : end - 2);
}

// minPixels: the thumbnail's size in pixels, which a JPEG is decoded to cover.
UIImage sourceImageForLocalFile(const std::string& path, CGSize minPixels) {
    switch (LVDataCenter::getMediaTypeForFile(path)) {
    case MediaType::Music: {
        std::vector<UIImage> artworks = MDAudioFile::artworksForFileAtPath(path);
        return artworks.empty() ? UIImage() : artworks.front();
    }
    case MediaType::Video: {
        AVAssetImageGenerator generator(path);
        generator.setAppliesPreferredTrackTransform(true);
        std::optional<Bitmap> frame = generator.copyCGImageAtTimeZero();
        if (!frame) return {};
        return UIImage::imageWithBitmap(std::move(*frame), 2, UIImageOrientation::Up);
    }
    case MediaType::Photo: {
        if (UIImage image = UIImage::imageWithContentsOfFileAtLeast(path, minPixels)) return image;
        // GIF, BMP, TIFF and the like, which the image codecs do not read.
        std::optional<Bitmap> still = photo::decodeFirstFrame(path);
        return still ? UIImage::imageWithBitmap(std::move(*still)) : UIImage();
    }
    default:
        return {};
    }
}

} // namespace

double LVDataCenter::thumbnailEdge() {
    if (UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad) return 70;
    return UIScreen::mainScreen().bounds().size.width > 320 ? 50 : 40;
}

UIImage LVDataCenter::getThumbnailByPath(const std::string& path) {
    if (UIImage cached = thumbnailCache_.objectForKey(path)) return cached;
    const std::string top = topFolder(path);
    if (top == "Music") {
        UIImage image = LVMusicHelper::sharedInstance().getThumbnailByPath(path);
        if (image) thumbnailCache_.setObject(image, path);
        return image;
    }
    if (top == "Files") {
        auto file = documentsPathForServerPath(path);
        return file ? thumbnailForLocalFile(*file, false) : UIImage();
    }
    if (top == "Cached") return {};
    if (top == "Photos" || top == "Videos") {
        UIImage image = LVAssetHelper::getThumbnailForSeverPath(path);
        if (image) thumbnailCache_.setObject(image, path);
        return image;
    }
    return {};
}

UIImage LVDataCenter::thumbnailForLocalFile(const std::string& path, bool keepAspect) {
    const std::string key = keepAspect ? path + "_aspect" : path;
    if (UIImage cached = thumbnailCache_.objectForKey(key)) return cached;
    // The edge in points times the scale is handed on as points: the file
    // list's images are drawn from these larger pictures.
    const double edge = thumbnailEdge() * UIScreen::mainScreen().scale();
    // The thumbnail's pixels: ImageEffects multiplies the edge by the scale.
    const double pixels = std::ceil(edge * UIScreen::mainScreen().scale());
    UIImage source = sourceImageForLocalFile(path, CGSize{pixels, pixels});
    if (!source) return {};
    UIImage thumb = keepAspect ? ImageEffects::thumbnailImageKeepAspect(source, edge)
                               : ImageEffects::thumbnailImage(source, long(edge));
    if (thumb) thumbnailCache_.setObject(thumb, key);
    return thumb;
}

UIImage LVDataCenter::thumbnailForCellOfType(const std::optional<std::string>& key) {
    if (!key) return {};
    if (UIImage cached = thumbnailCache_.objectForKey(*key)) return cached;
    const double a = thumbnailEdge();
    UIImage image;
    if (*key == "cell.photo") image = LVHelper::getFileTypeIconByName("file.jpg", 0.55 * a, CGSize{a, a});
    else if (*key == "cell.video") image = LVHelper::getFileTypeIconByName("file.mp4", 0.55 * a, CGSize{a, a});
    else if (*key == "cell.music") image = ImageEffects::thumbnailImage(UIImage::imageNamed("thumb_music"), long(a));
    else if (*key == "cell.folder") image = ImageEffects::thumbnailImage(UIImage::imageNamed("thumb_folder"), long(a));
    else if (*key == "cell.folder.locked")
        image = ImageEffects::thumbnailImage(UIImage::imageNamed("thumb_folder_locked"), long(a));
    if (image) thumbnailCache_.setObject(image, *key);
    return image;
}

} // namespace lv
