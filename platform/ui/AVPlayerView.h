#pragma once
// Shows the newest frame of a player (or any video frame source, such as the
// camera's preview) fitted into its bounds by its video gravity, aspect fit
// by default, on its background colour (black).
//
// Main thread only.
#include <memory>
#include <string>

#include "platform/media/AVPlayer.h"
#include "platform/ui/UIView.h"

namespace lv {

inline constexpr const char* AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline constexpr const char* AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline constexpr const char* AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

class AVPlayerView : public UIView {
public:
    AVPlayerView();
    explicit AVPlayerView(CGRect frame);
    ~AVPlayerView() override;
    std::string className() const override { return "AVPlayerView"; }

    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<AVPlayer> player);
    // Any other source of frames (replaces the player).
    void setFrameSource(std::shared_ptr<VideoFrameSource> source);
    const std::shared_ptr<VideoFrameSource>& frameSource() const { return source_; }

    std::string videoGravity = AVLayerVideoGravityResizeAspect;
    // Where the picture is drawn in the bounds now; empty without a frame.
    CGRect videoRect() const;
    // True once a frame is shown.
    bool isReadyForDisplay() const;

    void drawRect(cairo_t* cr, CGRect rect) override;
    void inspectorState(std::vector<std::string>& out) const override;

private:
    void attach(std::shared_ptr<VideoFrameSource> source);

    std::shared_ptr<AVPlayer> player_;
    std::shared_ptr<VideoFrameSource> source_;
};

} // namespace lv
