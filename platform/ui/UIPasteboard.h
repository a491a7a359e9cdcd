#pragma once
// The general pasteboard: strings, URLs and images, each setter replacing
// the contents; a change count that grows with every change; the changed
// notification, posted on the main loop after a change made here or by
// another program; and pattern detection that answers whether the contents
// look like a web address without handing them over (there is no paste
// permission on Linux: the text offer is read to decide).
//
// A text that is one absolute URL also reads as that URL, since other
// programs put addresses on the clipboard as plain text.
//
// Main thread only; detection completes on a background queue.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/net/Error.h"
#include "platform/ui/PasteboardBackend.h"

namespace lv {

inline constexpr const char* UIPasteboardChangedNotification = "UIPasteboardChangedNotification";
inline constexpr const char* UIPasteboardDetectionPatternProbableWebURL = "UIPasteboardDetectionPatternProbableWebURL";

class UIPasteboard {
public:
    static UIPasteboard& generalPasteboard();
    // The window host installs the display's clipboard; null returns to the in-process store.
    void setBackend(std::unique_ptr<PasteboardBackend> backend);
    PasteboardBackend& backend() { return *backend_; }

    std::vector<PasteboardItem> items() const;
    void setItems(std::vector<PasteboardItem> items);

    std::optional<std::string> string() const;
    std::vector<std::string> strings() const;
    void setString(const std::string& s);
    void setStrings(const std::vector<std::string>& s);
    std::optional<std::string> URL() const;
    std::vector<std::string> URLs() const;
    void setURL(const std::string& url);
    void setURLs(const std::vector<std::string>& urls);
    UIImage image() const;
    std::vector<UIImage> images() const;
    void setImage(const UIImage& image);

    bool hasStrings() const { return !strings().empty(); }
    bool hasURLs() const { return !URLs().empty(); }
    bool hasImages() const { return !images().empty(); }
    long changeCount() const { return changeCount_; }

    using DetectionHandler = std::function<void(std::set<std::string> detected, std::optional<Error> error)>;
    void detectPatternsForPatterns(const std::set<std::string>& patterns, DetectionHandler completion);
    // The rule detection uses: one word that is a web address (with or
    // without "http://" or "https://", with a dotted host name).
    static bool isProbableWebURL(const std::string& text);

private:
    UIPasteboard();
    void changed();
    std::unique_ptr<PasteboardBackend> backend_;
    long changeCount_ = 0;
};

} // namespace lv
