/*
 * Ties at most one running download to each image view through a global map from the view's
 * address to its Load. Starting a load first cancels the view's previous one, then records the
 * downloader's token; the completion acts only if the map still holds that token. Cancelling
 * removes the entry, which is what silences a late completion.
 */
#include "platform/ui/ImageViewLoader.h"

#include <map>

namespace lv {

namespace {
struct Load {
    // A bare pointer, used again by cancelImageLoad, so the downloader must outlive its loads.
    ImageDownloader* downloader = nullptr;
    ImageDownloader::Token token = 0;
    std::weak_ptr<UIActivityIndicatorView> indicator;
};
// The load running for each view (keyed by the view's address; an entry is
// dropped when its load ends or is replaced).
std::map<const UIImageView*, Load>& loads() {
    static auto* m = new std::map<const UIImageView*, Load>;
    return *m;
}

void removeIndicator(const Load& load) {
    if (auto spinner = load.indicator.lock()) {
        spinner->stopAnimating();
        spinner->removeFromSuperview();
    }
}
} // namespace

void ImageViewLoader::cancelImageLoad(UIImageView& view) {
    auto it = loads().find(&view);
    if (it == loads().end()) return;
    // Copied because erase destroys the entry. Erasing comes before cancel, so a completion that
    // cancel might trigger finds no entry and returns.
    Load load = it->second;
    loads().erase(it);
    load.downloader->cancel(load.token);
    removeIndicator(load);
}

bool ImageViewLoader::isLoading(const UIImageView& view) { return loads().count(&view) > 0; }

void ImageViewLoader::setImageWithURL(const std::shared_ptr<UIImageView>& view, const std::string& url,
                                      const UIImage& placeholder, std::optional<UIActivityIndicatorViewStyle> indicator,
                                      Completion completion, bool setsImage, ImageDownloader& downloader) {
    if (!view) return;
    cancelImageLoad(*view);
    // Set after the old load is cancelled, so an older image cannot replace it.
    view->setImage(placeholder);
    Load load;
    load.downloader = &downloader;
    if (indicator) {
        auto spinner = std::make_shared<UIActivityIndicatorView>(*indicator);
        CGSize s = spinner->intrinsicContentSize();
        CGRect b = view->bounds();
        spinner->setFrame({{b.minX() + (b.width() - s.width) / 2, b.minY() + (b.height() - s.height) / 2}, s});
        spinner->startAnimating();
        view->addSubview(spinner);
        load.indicator = spinner;
    }
    std::weak_ptr<UIImageView> weak = view;
    const UIImageView* key = view.get();
    // The token is known only after the call; the completion checks it through this cell.
    auto token = std::make_shared<ImageDownloader::Token>(0);
    *token = downloader.loadImageWithURL(url, [weak, key, token, setsImage, completion](const UIImage& image,
                                                                                       const std::optional<Error>& error) {
        auto it = loads().find(key);
        if (it == loads().end() || it->second.token != *token) return;  // replaced or cancelled
        Load done = it->second;
        loads().erase(it);
        // The address serves as a map key only; the view is reached through the weak pointer. If
        // it is gone, the entry has already been dropped and the completion does not run.
        auto v = weak.lock();
        if (!v) return;
        removeIndicator(done);
        if (image && setsImage) v->setImage(image);
        if (completion) completion(image, error);
    });
    load.token = *token;
    loads()[key] = load;
}

} // namespace lv
