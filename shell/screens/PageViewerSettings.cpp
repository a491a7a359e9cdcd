/*
 * Holds the one process-wide settings object, built on first use.
 */
#include "shell/screens/PageViewerSettings.h"

namespace lv {

PageViewerSettings& PageViewerSettings::shared() {
    static PageViewerSettings settings;
    return settings;
}

} // namespace lv
