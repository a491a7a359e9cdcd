#pragma once
// The general pasteboard on the display's clipboard, so that what the
// application copies reaches other programs and what they copy reaches the
// application.
//
// Writing offers the items as UTF-8 text (texts and URLs, one a line),
// as text/uri-list when there are URLs, and the first image as a texture
// (GDK serialises it to image/png among others).
//
// The pasteboard's getters are synchronous and GDK's clipboard reads are
// not, so the backend keeps the items as of the latest change and never
// iterates the main context (a getter called from a loop callback neither
// re-enters the loop nor waits). Its own writes are kept as written. Any
// other change of the clipboard (another program taking it, or a widget of
// this process such as a web view copying) is read once GDK's signals for
// it have settled (a few tens of milliseconds): the offer's text, URI list
// and image; once all have answered, they replace the kept items and
// externalChange runs, on the main loop. The change count and the
// changed notification thus come with the new contents readable; in the
// moment before, a getter answers the previous contents, as the change
// count does. A newer change or a write drops a read still under way.
//
// Main thread only.
#include <gdk/gdk.h>

#include <vector>

#include "platform/ui/PasteboardBackend.h"

namespace lv {

class GdkClipboardBackend : public PasteboardBackend {
public:
    // Takes a reference on `clipboard`. Contents already on it are read
    // (without reporting a change).
    explicit GdkClipboardBackend(GdkClipboard* clipboard);
    ~GdkClipboardBackend() override;
    GdkClipboardBackend(const GdkClipboardBackend&) = delete;
    GdkClipboardBackend& operator=(const GdkClipboardBackend&) = delete;

    void write(const std::vector<PasteboardItem>& items) override;
    std::vector<PasteboardItem> read() override { return items_; }

    GdkClipboard* clipboard() const { return clipboard_; }
    // Whether a change is still waiting to be read or being read.
    bool reading() const { return settle_ != 0 || fetch_ != nullptr; }

private:
    struct Fetch;
    static void onChanged(GdkClipboard*, gpointer self);
    void startFetch(bool report);
    void dropFetch();
    void cancelSettle();
    void finish(Fetch& fetch);

    GdkClipboard* clipboard_;
    gulong handler_ = 0;
    bool writing_ = false;
    guint settle_ = 0;
    std::vector<PasteboardItem> items_;
    Fetch* fetch_ = nullptr;
};

} // namespace lv
