#pragma once
// What the photo screens reached by the home screen's "segueToPhotos" adopt:
// whether they open on the videos (YES) or the photos (NO). Set before the
// screen's view loads. Main thread.
namespace lv {

class ShowVideoTarget {
public:
    virtual ~ShowVideoTarget() = default;
    virtual void setShowVideo(bool showVideo) = 0;
};

} // namespace lv
