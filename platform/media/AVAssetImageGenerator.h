#pragma once
// Still images of a video file: the picture at time zero of its first video
// track, turned upright by the track's display rotation when asked (phone
// cameras store portrait recordings on their side with a rotation to apply).
// Callable from any thread; blocks while the file is read and decoded.
#include <optional>
#include <string>

#include "platform/graphics/Bitmap.h"

namespace lv {

class AVAssetImageGenerator {
public:
    explicit AVAssetImageGenerator(std::string path) : path_(std::move(path)) {}

    bool appliesPreferredTrackTransform() const { return appliesPreferredTrackTransform_; }
    void setAppliesPreferredTrackTransform(bool on) { appliesPreferredTrackTransform_ = on; }

    // The first picture of the file; nullopt when it has no video track or
    // the picture cannot be decoded.
    std::optional<Bitmap> copyCGImageAtTimeZero() const;

    // The clockwise rotation, in degrees (0, 90, 180 or 270), that shows the
    // first video track upright; 0 when the file names none or cannot be read.
    static int preferredRotation(const std::string& path);
    // `bitmap` turned clockwise by `degrees` (a multiple of 90).
    static std::optional<Bitmap> rotated(const Bitmap& bitmap, int degrees);

private:
    std::string path_;
    bool appliesPreferredTrackTransform_ = false;
};

} // namespace lv
