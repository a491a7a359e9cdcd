#pragma once
// Text with spans of font and colour. Span ranges are byte ranges of the
// UTF-8 text (the callers build them from the pieces they append).
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIColor.h"
#include "platform/ui/UIFont.h"

namespace lv {

struct NSAttributedStringSpan {
    std::size_t location = 0;
    std::size_t length = 0;
    std::optional<UIFont> font;
    std::optional<UIColor> foregroundColor;
};

class NSAttributedString {
public:
    NSAttributedString() = default;
    explicit NSAttributedString(std::string text) : string_(std::move(text)) {}

    const std::string& string() const { return string_; }
    const std::vector<NSAttributedStringSpan>& spans() const { return spans_; }
    std::size_t length() const { return string_.size(); }

    // Appends `text` carrying the given attributes (none: those of the owner).
    NSAttributedString& append(const std::string& text, std::optional<UIFont> font = std::nullopt,
                               std::optional<UIColor> color = std::nullopt) {
        if (font || color) spans_.push_back({string_.size(), text.size(), font, color});
        string_ += text;
        return *this;
    }
    void addAttributes(std::size_t location, std::size_t length, std::optional<UIFont> font,
                       std::optional<UIColor> color) {
        spans_.push_back({location, length, font, color});
    }

private:
    std::string string_;
    std::vector<NSAttributedStringSpan> spans_;
};

} // namespace lv
