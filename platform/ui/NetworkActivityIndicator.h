#pragma once
// The status bar's network-activity indicator. There is no status bar here:
// the indicator only records what it was told, so that callers and tests can
// see it. Main thread only.
namespace lv {

class NetworkActivityIndicator {
public:
    static void setVisible(bool visible);
    static bool isVisible();
    // How many times it was set, shown or hidden.
    static int changes();
};

} // namespace lv
