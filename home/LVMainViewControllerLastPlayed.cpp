// Stand-ins for the last-played row's resume and clear, until the entry
// points land: they say so.
#include "home/LVMainViewController.h"

#include "platform/foundation/Bundle.h"

void LVMainViewController::playLastPlayedMedia() {
    showNotify(lv::NSLocalizedString("MSG_NOT_THERE_YET"), std::string("info"));
}

void LVMainViewController::onClearHistory() {
    showNotify(lv::NSLocalizedString("MSG_NOT_THERE_YET"), std::string("info"));
}
