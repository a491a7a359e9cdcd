/*
 * Each override runs the toolkit's own step first, then switches the bar style: on at appearing,
 * off again at disappearing.
 */
#include "files/screens/LVDocumentPickerViewController.h"

#include "shell/LVUIStyle.h"

void LVDocumentPickerViewController::viewWillAppear(bool animated) {
    lv::UIDocumentPickerViewController::viewWillAppear(animated);
    lv::LVUIStyle::setNavBarStyle(true);
}

void LVDocumentPickerViewController::viewWillDisappear(bool animated) {
    lv::UIDocumentPickerViewController::viewWillDisappear(animated);
    lv::LVUIStyle::setNavBarStyle(false);
}
