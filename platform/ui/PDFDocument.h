#pragma once
// A PDF file read with poppler-glib: its pages, their sizes in points, and
// each page drawn with cairo into a rectangle. Move-only.
//
// Main thread only.
#include <cairo.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"

namespace lv {

class PDFDocument {
public:
    // Nullopt when the file is not a PDF poppler can open (or needs a password).
    static std::optional<PDFDocument> open(const std::string& path);
    PDFDocument(PDFDocument&&) noexcept;
    PDFDocument& operator=(PDFDocument&&) noexcept;
    ~PDFDocument();

    int pageCount() const;
    CGSize pageSize(int index) const;
    // Draws page `index` scaled into `rect` (aspect kept, on white).
    void drawPage(cairo_t* cr, int index, CGRect rect) const;

private:
    struct Impl;
    explicit PDFDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace lv
