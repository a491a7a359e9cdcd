#pragma once
// The pages of a PDF one below the other, each as wide as the view, on
// grey; dragging up and down moves through them.
//
// Main thread only.
#include <memory>
#include <optional>

#include "platform/ui/PDFDocument.h"
#include "platform/ui/UIView.h"

namespace lv {

class QLPdfView : public UIView {
public:
    explicit QLPdfView(PDFDocument document);
    std::string className() const override { return "QLPdfView"; }

    const PDFDocument& document() const { return document_; }
    int pageCount() const { return document_.pageCount(); }
    // Where page `index` lies in the view now.
    CGRect pageRect(int index) const;
    double contentHeight() const;
    double offset() const { return offset_; }
    void setOffset(double y);
    // The page under the middle of the view.
    int currentPage() const;

    void drawRect(cairo_t* cr, CGRect rect) override;
    void inspectorState(std::vector<std::string>& out) const override;

private:
    PDFDocument document_;
    double offset_ = 0;
    double panStart_ = 0;
};

} // namespace lv
