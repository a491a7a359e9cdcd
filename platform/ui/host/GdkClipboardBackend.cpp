/*
 * Keeps a copy of the clipboard's contents that read() can answer at once. A "changed" signal
 * starts a settle timer, the timer starts a Fetch of up to three asynchronous reads, and the last
 * answer lets finish() replace items_ and call externalChange. write() goes the other way: it
 * cancels timer and fetch, offers the items to GDK and keeps them as given. Timer and fetch hold
 * plain pointers to the backend, so both are cut off before it dies.
 */
#include "platform/ui/host/GdkClipboardBackend.h"

#include <optional>
#include <string>

#include "platform/foundation/Log.h"

namespace lv {

namespace {

constexpr const char* kTag = "Pasteboard";
constexpr const char* kUriList = "text/uri-list";
// How long the clipboard's change signals must be quiet before the offer is read.
constexpr guint kSettleMs = 60;
constexpr guint kEmptySettleMs = 500;

// Logs a failed read unless it was dropped on purpose.
void logFailure(const char* what, GError* error) {
    if (!error) return;
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        Log::warning(kTag, "cannot read the clipboard's %s: %s", what, error->message);
    g_error_free(error);
}

bool offersType(GdkContentFormats* formats, GType type) {
    // Offers of other programs are MIME types: add the types GDK can make of them.
    GdkContentFormats* all = gdk_content_formats_union_deserialize_gtypes(gdk_content_formats_ref(formats));
    bool offered = gdk_content_formats_contain_gtype(all, type);
    // The union call consumes the reference it is given, which is why an extra one was taken on
    // `formats`; its result is released here.
    gdk_content_formats_unref(all);
    return offered;
}

bool offersNothing(GdkContentFormats* formats) {
    gsize types = 0, mimeTypes = 0;
    gdk_content_formats_get_gtypes(formats, &types);
    gdk_content_formats_get_mime_types(formats, &mimeTypes);
    return types == 0 && mimeTypes == 0;
}

// The addresses of a text/uri-list: one a line, "#" lines are comments.
std::vector<std::string> parseUriList(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // For example "a:1\r\n\r\n#x\r\n b:2" gives "a:1" and "b:2": the carriage returns are trimmed,
    // the blank line has no first character to find, and the last line needs no newline because
    // the list's end closes it.
    while (start < list.size()) {
        std::size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        out.push_back(line.substr(first));
    }
    return out;
}

// Goes through PNG, which GDK can load from memory. Null when the image cannot be encoded or
// loaded; otherwise the caller owns the texture's reference.
GdkTexture* textureOf(const UIImage& image) {
    auto png = UIImagePNGRepresentation(image);
    if (!png) return nullptr;
    GBytes* bytes = g_bytes_new(png->data(), png->size());
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes, &error);
    g_bytes_unref(bytes);
    if (!texture) {
        Log::warning(kTag, "cannot offer the image: %s", error ? error->message : "?");
        if (error) g_error_free(error);
    }
    return texture;
}

} // namespace

// One change's offer being read: each read answers through its callback;
// the last to answer hands the result to the backend unless the fetch was
// dropped meanwhile (owner null), and frees the fetch.
struct GdkClipboardBackend::Fetch {
    GdkClipboardBackend* owner = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    bool report = false;
    // Reads still to answer, plus one that startFetch() holds while it sets them up. Every path of
    // a read must end in one answered() call: one too few leaks the fetch, one too many uses it
    // after it is freed.
    int pending = 0;
    std::optional<std::string> text;
    std::optional<std::string> uriList;
    UIImage image;

    ~Fetch() { g_object_unref(cancellable); }

    static void answered(Fetch* f) {
        if (--f->pending > 0) return;
        if (f->owner) f->owner->finish(*f);
        delete f;
    }
    static void onText(GObject* source, GAsyncResult* result, gpointer data) {
        auto* f = static_cast<Fetch*>(data);
        GError* error = nullptr;
        // A failed read leaves its field unset, so finish() still delivers what the other reads
        // brought.
        if (char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error)) {
            f->text = text;
            g_free(text);
        }
        logFailure("text", error);
        answered(f);
    }
    static void onTexture(GObject* source, GAsyncResult* result, gpointer data) {
        auto* f = static_cast<Fetch*>(data);
        GError* error = nullptr;
        if (GdkTexture* texture = gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, &error)) {
            // The picture crosses from GDK to UIImage as PNG bytes, the counterpart of
            // textureOf().
            GBytes* png = gdk_texture_save_to_png_bytes(texture);
            gsize size = 0;
            auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(png, &size));
            f->image = UIImage::imageWithData(data, size);
            g_bytes_unref(png);
            g_object_unref(texture);
        }
        logFailure("image", error);
        answered(f);
    }
    static void onStream(GObject* source, GAsyncResult* result, gpointer data) {
        auto* f = static_cast<Fetch*>(data);
        GError* error = nullptr;
        GInputStream* in = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, &error);
        if (!in) {
            logFailure("addresses", error);
            // A stream that could not be opened is an answer too; without this call the count
            // would never reach zero.
            answered(f);
            return;
        }
        // Stays referenced until onSpliced(), which takes the collected bytes from it and then
        // releases it.
        GOutputStream* out = g_memory_output_stream_new_resizable();
        g_output_stream_splice_async(
            out, in, GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
            G_PRIORITY_DEFAULT, f->cancellable, &Fetch::onSpliced, f);
        g_object_unref(in);
    }
    static void onSpliced(GObject* source, GAsyncResult* result, gpointer data) {
        auto* f = static_cast<Fetch*>(data);
        GOutputStream* out = G_OUTPUT_STREAM(source);
        GError* error = nullptr;
        if (g_output_stream_splice_finish(out, result, &error) >= 0) {
            // Stealing the bytes requires a closed stream; the splice's CLOSE_TARGET flag has
            // closed it by now.
            GBytes* bytes = g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(out));
            gsize size = 0;
            auto* p = static_cast<const char*>(g_bytes_get_data(bytes, &size));
            // Bytes of size zero may come with a null pointer, which std::string must not be
            // given.
            f->uriList = std::string(p ? p : "", size);
            g_bytes_unref(bytes);
        }
        logFailure("addresses", error);
        g_object_unref(out);
        answered(f);
    }
};

GdkClipboardBackend::GdkClipboardBackend(GdkClipboard* clipboard) : clipboard_(GDK_CLIPBOARD(g_object_ref(clipboard))) {
    handler_ = g_signal_connect(clipboard_, "changed", G_CALLBACK(&GdkClipboardBackend::onChanged), this);
    startFetch(false);
}

GdkClipboardBackend::~GdkClipboardBackend() {
    cancelSettle();
    dropFetch();
    g_signal_handler_disconnect(clipboard_, handler_);
    g_object_unref(clipboard_);
}

void GdkClipboardBackend::onChanged(GdkClipboard*, gpointer data) {
    auto* self = static_cast<GdkClipboardBackend*>(data);
    if (self->writing_) return;  // our own write: its items are kept as written
    // One copy elsewhere comes as several signals: the new owner with no
    // formats yet, then (more than once) with the formats it offers. Read
    // once they have settled; an empty clipboard of another owner may still
    // be waiting for its formats, so it is given longer before it counts.
    self->dropFetch();
    self->cancelSettle();
    // Each further signal starts the wait anew: signals at 0 and 40 ms, both with formats, lead to
    // one read at about 100 ms. An empty offer from another program waits 500 ms instead.
    bool empty = !gdk_clipboard_is_local(self->clipboard_) && offersNothing(gdk_clipboard_get_formats(self->clipboard_));
    self->settle_ = g_timeout_add(empty ? kEmptySettleMs : kSettleMs, [](gpointer d) -> gboolean {
        auto* backend = static_cast<GdkClipboardBackend*>(d);
        // The timer ends with this call, so its id is cleared before anything could try to remove
        // it again.
        backend->settle_ = 0;
        backend->startFetch(true);
        return G_SOURCE_REMOVE;
    }, self);
}

void GdkClipboardBackend::cancelSettle() {
    if (settle_) g_source_remove(settle_);
    settle_ = 0;
}

void GdkClipboardBackend::dropFetch() {
    if (!fetch_) return;
    // The fetch is not deleted here, because its cancelled reads still call back with it. The last
    // of them frees it, and the null owner keeps its result away from the backend.
    fetch_->owner = nullptr;
    g_cancellable_cancel(fetch_->cancellable);
    fetch_ = nullptr;
}

void GdkClipboardBackend::startFetch(bool report) {
    dropFetch();
    auto* f = new Fetch;
    f->owner = this;
    f->report = report;
    fetch_ = f;
    // Held until every read is under way, so that none can finish the fetch early.
    f->pending = 1;
    GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard_);
    if (offersType(formats, G_TYPE_STRING)) {
        ++f->pending;
        gdk_clipboard_read_text_async(clipboard_, f->cancellable, &Fetch::onText, f);
    }
    // The list is read as raw bytes, so the MIME type itself must be on offer; types GDK could
    // convert do not count.
    if (gdk_content_formats_contain_mime_type(formats, kUriList)) {
        ++f->pending;
        const char* types[] = {kUriList, nullptr};
        gdk_clipboard_read_async(clipboard_, types, G_PRIORITY_DEFAULT, f->cancellable, &Fetch::onStream, f);
    }
    if (offersType(formats, GDK_TYPE_TEXTURE)) {
        ++f->pending;
        gdk_clipboard_read_texture_async(clipboard_, f->cancellable, &Fetch::onTexture, f);
    }
    // Gives up the count held above. When nothing readable is offered it falls from 1 to 0 here,
    // and finish() empties the kept items before this function returns.
    Fetch::answered(f);
}

void GdkClipboardBackend::finish(Fetch& fetch) {
    // Cleared first: a write() made from externalChange calls dropFetch(), which must not touch a
    // fetch that answered() is about to delete.
    fetch_ = nullptr;
    // Each address becomes an item, and text and image join the first one. Two addresses with a
    // text give two items, the first holding address and text; a text alone gives one item without
    // an address.
    std::vector<PasteboardItem> items;
    if (fetch.uriList)
        for (auto& url : parseUriList(*fetch.uriList)) items.push_back({std::nullopt, url, {}});
    if (fetch.text) {
        if (items.empty()) items.push_back({});
        items.front().string = fetch.text;
    }
    if (fetch.image) {
        if (items.empty()) items.push_back({});
        items.front().image = fetch.image;
    }
    items_ = std::move(items);
    // Called after items_ is replaced, so a listener that reads the pasteboard gets the new
    // contents.
    if (fetch.report && externalChange) externalChange();
}

void GdkClipboardBackend::write(const std::vector<PasteboardItem>& items) {
    // This copy replaces whatever another program offered a moment ago.
    cancelSettle();
    dropFetch();
    std::string text, uris;
    bool hasText = false;
    UIImage image;
    for (const auto& item : items) {
        // An item's text goes before its address in the plain text. Items {string "A", url "u:1"}
        // and {url "u:2"} give the text "A\nu:2" and the list "u:1\r\nu:2\r\n".
        const std::optional<std::string>& line = item.string ? item.string : item.url;
        if (line) {
            // Asks the flag and not text.empty(), so an empty first text keeps its line: "" and
            // "b" give "\nb".
            if (hasText) text += '\n';
            text += *line;
            hasText = true;
        }
        if (item.url) uris += *item.url + "\r\n";
        if (item.image && !image) image = item.image;
    }
    std::vector<GdkContentProvider*> providers;
    if (hasText) providers.push_back(gdk_content_provider_new_typed(G_TYPE_STRING, text.c_str()));
    if (!uris.empty()) {
        GBytes* bytes = g_bytes_new(uris.data(), uris.size());
        providers.push_back(gdk_content_provider_new_for_bytes(kUriList, bytes));
        g_bytes_unref(bytes);
    }
    if (image)
        if (GdkTexture* texture = textureOf(image)) {
            providers.push_back(gdk_content_provider_new_typed(GDK_TYPE_TEXTURE, texture));
            g_object_unref(texture);
        }
    // The union takes the providers; an empty write empties the clipboard.
    GdkContentProvider* offer =
        providers.empty() ? nullptr : gdk_content_provider_new_union(providers.data(), providers.size());
    // GDK emits "changed" from inside the call below; the flag keeps onChanged() from reading our
    // own offer back.
    writing_ = true;
    bool taken = gdk_clipboard_set_content(clipboard_, offer);
    writing_ = false;
    if (offer) g_object_unref(offer);
    if (!taken) Log::warning(kTag, "the display's clipboard refused the copy");
    // Kept even when the display refused, so that pasting within the application still works.
    items_ = items;
}

} // namespace lv
