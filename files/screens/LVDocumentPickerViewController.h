#pragma once
// The file manager's import picker: the toolkit's document picker with the
// application's navigation bar in its system style while it shows.
//
// Main thread only.
#include <string>
#include <vector>

#include "platform/ui/UIDocumentPickerViewController.h"

class LVDocumentPickerViewController : public lv::UIDocumentPickerViewController {
public:
    using lv::UIDocumentPickerViewController::UIDocumentPickerViewController;
    std::string className() const override { return "LVDocumentPickerViewController"; }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
};
