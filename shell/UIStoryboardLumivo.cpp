/*
 * Asks the toolkit for a storyboard by name on each call and keeps none.
 */
#include "shell/UIStoryboardLumivo.h"

namespace lv {

UIStoryboard UIStoryboardLumivo::mainStoryboard() { return UIStoryboard::storyboardWithName(kMain); }

UIStoryboard UIStoryboardLumivo::miscStoryboard() { return UIStoryboard::storyboardWithName(kMisc); }

} // namespace lv
