/*
 * Passes each banner to the installed presenter, or to the recording one while none is installed.
 */
#include "platform/ui/NoticeBanner.h"

#include "platform/foundation/Log.h"

namespace lv {

namespace {
// Not owned: whoever installs a presenter must replace or reset it before destroying it.
NoticeBannerPresenter* g_presenter = nullptr;
}

void RecordingNoticeBannerPresenter::show(const NoticeBannerContent& banner) {
    // The separator appears only with an icon name: "Saved" with "tick" logs "Saved | tick".
    Log::info("Notice", "%s%s%s", banner.title.c_str(), banner.iconName.empty() ? "" : " | ", banner.iconName.c_str());
    shown_.push_back(banner);
}

RecordingNoticeBannerPresenter& NoticeBanner::defaultPresenter() {
    static RecordingNoticeBannerPresenter presenter;
    return presenter;
}

void NoticeBanner::setPresenter(NoticeBannerPresenter* presenter) { g_presenter = presenter; }

void NoticeBanner::show(const NoticeBannerContent& banner) {
    (g_presenter ? *g_presenter : static_cast<NoticeBannerPresenter&>(defaultPresenter())).show(banner);
}

} // namespace lv
