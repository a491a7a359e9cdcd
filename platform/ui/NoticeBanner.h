#pragma once
// The transient one-line notice banner that slides in and out. Until screens
// are drawn, a presenter receives what would be shown; the default one records
// it (and logs it), so tests and the headless program read it back.
//
// Main thread only.
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"

namespace lv {

struct NoticeBannerContent {
    std::string title;
    std::string iconName;   // what the caller asked for; empty for none
    UIImage accessoryImage; // nil when the banner has no icon
    double duration = 0;    // seconds on screen
};

class NoticeBannerPresenter {
public:
    virtual ~NoticeBannerPresenter() = default;
    virtual void show(const NoticeBannerContent& banner) = 0;
};

class RecordingNoticeBannerPresenter final : public NoticeBannerPresenter {
public:
    void show(const NoticeBannerContent& banner) override;
    const std::vector<NoticeBannerContent>& shown() const { return shown_; }
    void clear() { shown_.clear(); }

private:
    std::vector<NoticeBannerContent> shown_;
};

class NoticeBanner {
public:
    static void show(const NoticeBannerContent& banner);
    // nullptr returns to the default recording presenter.
    static void setPresenter(NoticeBannerPresenter* presenter);
    static RecordingNoticeBannerPresenter& defaultPresenter();
};

} // namespace lv
