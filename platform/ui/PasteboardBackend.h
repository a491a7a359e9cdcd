#pragma once
// Where the general pasteboard keeps its items: the display's clipboard when
// the window host runs, a store in the process when there is no display.
//
// Main thread only. A backend that sees another program change the clipboard
// calls `externalChange` on the main loop.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"

namespace lv {

struct PasteboardItem {
    std::optional<std::string> string;
    std::optional<std::string> url;  // absolute URL text
    UIImage image;
};

class PasteboardBackend {
public:
    virtual ~PasteboardBackend() = default;
    // Replaces what the clipboard offers.
    virtual void write(const std::vector<PasteboardItem>& items) = 0;
    // What the clipboard offers now.
    virtual std::vector<PasteboardItem> read() = 0;

    std::function<void()> externalChange;
};

// Keeps the items in the process: nothing outside sees them.
class InProcessPasteboardBackend : public PasteboardBackend {
public:
    void write(const std::vector<PasteboardItem>& items) override { items_ = items; }
    std::vector<PasteboardItem> read() override { return items_; }

private:
    std::vector<PasteboardItem> items_;
};

} // namespace lv
