/*
 * Draws the newest frame of whichever source is attached. A player and a plain frame source both
 * pass through attach(), whose observer only marks the view for redraw; drawRect() then fetches
 * the latest frame itself, so frames arriving between two draws are skipped.
 */
#include "platform/ui/AVPlayerView.h"

#include "platform/graphics/UIImage.h"
#include "platform/ui/ImageDrawing.h"

namespace lv {

AVPlayerView::AVPlayerView() : AVPlayerView(CGRect{}) {}

AVPlayerView::AVPlayerView(CGRect frame) : UIView(frame) { setBackgroundColor(UIColor::blackColor()); }

AVPlayerView::~AVPlayerView() {
    // The observer captures a plain this, and the shared source may outlive the view.
    if (source_) source_->setFrameObserver({});
}

void AVPlayerView::setPlayer(std::shared_ptr<AVPlayer> player) {
    player_ = player;
    attach(std::move(player));
}

void AVPlayerView::setFrameSource(std::shared_ptr<VideoFrameSource> source) {
    player_.reset();
    attach(std::move(source));
}

void AVPlayerView::attach(std::shared_ptr<VideoFrameSource> source) {
    // The same source keeps its observer. Otherwise the old source is silenced before the new one
    // is stored, so one source at a time triggers redraws.
    if (source_ == source) return;
    if (source_) source_->setFrameObserver({});
    source_ = std::move(source);
    if (source_) source_->setFrameObserver([this] { setNeedsDisplay(); });
    setNeedsDisplay();
}

CGRect AVPlayerView::videoRect() const {
    auto frame = source_ ? source_->latestVideoFrame() : nullptr;
    if (!frame || frame->width() == 0 || frame->height() == 0) return {};
    // An unrecognised gravity falls back to aspect fit: a 1920x1080 frame in 320x320 bounds is
    // then 320x180.
    UIViewContentMode mode = videoGravity == AVLayerVideoGravityResizeAspectFill ? UIViewContentMode::ScaleAspectFill
                             : videoGravity == AVLayerVideoGravityResize         ? UIViewContentMode::ScaleToFill
                                                                                 : UIViewContentMode::ScaleAspectFit;
    return contentRectForMode(mode, {double(frame->width()), double(frame->height())}, bounds());
}

bool AVPlayerView::isReadyForDisplay() const { return source_ && source_->latestVideoFrame() != nullptr; }

void AVPlayerView::drawRect(cairo_t* cr, CGRect) {
    auto frame = source_ ? source_->latestVideoFrame() : nullptr;
    if (!frame) return;
    CGRect target = videoRect();
    cairo_save(cr);
    // Aspect fill yields a rectangle larger than the bounds, so the overflow is clipped.
    cairo_rectangle(cr, 0, 0, bounds().size.width, bounds().size.height);
    cairo_clip(cr);
    drawImageInRect(cr, UIImage::imageWithCGImage(frame), target);
    cairo_restore(cr);
}

void AVPlayerView::inspectorState(std::vector<std::string>& out) const {
    auto frame = source_ ? source_->latestVideoFrame() : nullptr;
    if (frame) out.push_back("frame=" + std::to_string(frame->width()) + "x" + std::to_string(frame->height()));
    else out.push_back("no frame");
}

} // namespace lv
