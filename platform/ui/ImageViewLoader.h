#pragma once
// Loads a URL's image into an image view: the placeholder shows at once with
// a small activity indicator in the middle (when a style is given); the image
// comes from the image downloader's caches or the network. The view is held
// weakly: a view that went away is not touched, and a newer load into the
// same view replaces an older one, whose completion does not run. On
// success the image is set on the view unless `setsImage` is false; the
// completion then gets the image (nil on failure, the placeholder staying).
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/ImageDownloader.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIProgressView.h"

namespace lv {

class ImageViewLoader {
public:
    using Completion = std::function<void(const UIImage& image, const std::optional<Error>& error)>;
    static void setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::string& url,
                                const UIImage& placeholder, std::optional<UIActivityIndicatorViewStyle> indicator,
                                Completion completion = {}, bool setsImage = true,
                                ImageDownloader& downloader = ImageDownloader::sharedDownloader());
    // Stops the view's load (its completion will not run) and removes its indicator.
    static void cancelImageLoad(UIImageView& view);
    static bool isLoading(const UIImageView& view);
};

} // namespace lv
