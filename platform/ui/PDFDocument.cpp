/*
 * Opens a PDF through poppler-glib and answers for its page count, page sizes and drawing.
 * Poppler's functions go through LV_POPPLER, which finds them in a library that is loaded lazily,
 * while the GLib and cairo calls are made directly. The document reference lives in Impl; each
 * page call takes its own page reference and drops it before returning.
 */
#include "platform/ui/PDFDocument.h"

#include <poppler.h>

#include <algorithm>

#include "platform/foundation/LazyLibrary.h"
#include "platform/foundation/Log.h"

namespace lv {

namespace {
// Poppler and what it brings load with the first document opened.
LazyLibrary& popplerLibrary() {
    static LazyLibrary library(LUMIVO_POPPLER_SONAME);
    return library;
}
} // namespace

#define LV_POPPLER(fn) LV_LAZY_CALL(popplerLibrary(), fn)

struct PDFDocument::Impl {
    // An owned reference, released once by the destructor.
    PopplerDocument* doc = nullptr;
    ~Impl() {
        if (doc) g_object_unref(doc);
    }
};

PDFDocument::PDFDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete: the header only declares it, and unique_ptr needs the
// whole type to delete it.
PDFDocument::PDFDocument(PDFDocument&&) noexcept = default;
PDFDocument& PDFDocument::operator=(PDFDocument&&) noexcept = default;
PDFDocument::~PDFDocument() = default;

std::optional<PDFDocument> PDFDocument::open(const std::string& path) {
    GError* error = nullptr;
    // Poppler opens a URI, not a path. GLib makes one only from an absolute path, so a relative
    // path ends in nullopt.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    PopplerDocument* doc = LV_POPPLER(poppler_document_new_from_file)(uri, nullptr, &error);
    g_free(uri);
    if (!doc) {
        Log::info("pdf", "%s: %s", path.c_str(), error ? error->message : "cannot open");
        if (error) g_error_free(error);
        return std::nullopt;
    }
    auto impl = std::make_unique<Impl>();
    impl->doc = doc;
    return PDFDocument(std::move(impl));
}

int PDFDocument::pageCount() const { return LV_POPPLER(poppler_document_get_n_pages)(impl_->doc); }

CGSize PDFDocument::pageSize(int index) const {
    // An index out of range gives a zero size.
    PopplerPage* page = index >= 0 && index < pageCount() ? LV_POPPLER(poppler_document_get_page)(impl_->doc, index) : nullptr;
    if (!page) return {};
    double w = 0, h = 0;
    LV_POPPLER(poppler_page_get_size)(page, &w, &h);
    g_object_unref(page);
    return {w, h};
}

void PDFDocument::drawPage(cairo_t* cr, int index, CGRect rect) const {
    PopplerPage* page = index >= 0 && index < pageCount() ? LV_POPPLER(poppler_document_get_page)(impl_->doc, index) : nullptr;
    if (!page) return;
    double w = 0, h = 0;
    LV_POPPLER(poppler_page_get_size)(page, &w, &h);
    if (w > 0 && h > 0 && rect.size.width > 0 && rect.size.height > 0) {
        // The smaller ratio keeps the whole page inside: 600x800 in a 300x300 rectangle scales by
        // 0.375 to 225x300, then x moves in by 37.5 to centre it.
        double scale = std::min(rect.size.width / w, rect.size.height / h);
        double x = rect.origin.x + (rect.size.width - w * scale) / 2;
        double y = rect.origin.y + (rect.size.height - h * scale) / 2;
        cairo_save(cr);
        cairo_rectangle(cr, x, y, w * scale, h * scale);
        // The page's content brings no paper of its own, so white goes down first.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill(cr);
        // Translate before scale: x and y are in the caller's units.
        cairo_translate(cr, x, y);
        cairo_scale(cr, scale, scale);
        LV_POPPLER(poppler_page_render)(page, cr);
        cairo_restore(cr);
    }
    g_object_unref(page);
}

} // namespace lv
