// Casting a detected medium.
#include "web/screens/LVWebMediaViewController.h"

namespace lv {

bool LVWebMediaViewController::playMediaItem(const WebMediaItemRef& item) {
    if (!item) return false;
    currentItem = item;
    return false;
}

} // namespace lv
