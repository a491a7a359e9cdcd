#pragma once
// An absolute URL as text, parsed and resolved by libcurl's URL API
// (RFC 3986 reference resolution). Any scheme parses; what may be fetched
// is decided by URL loading (only http and https).
#include <optional>
#include <string>

namespace lv {

class URL {
public:
    // nullopt for text that is not an absolute URL.
    static std::optional<URL> withString(const std::string& text);
    // `reference` resolved against `base` (a reference with a scheme stands
    // alone); nullopt when neither gives an absolute URL.
    static std::optional<URL> withString(const std::string& reference, const URL& base);

    const std::string& absoluteString() const { return text_; }
    std::string scheme() const;  // lower case
    std::string host() const;
    // The decoded path ("/" when empty) and its last component ("" for "/").
    std::string path() const;
    std::string lastPathComponent() const;
    // The query as it stands in the text, without "?" ("" when none).
    std::string query() const;
    bool isHTTP() const;  // http or https

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    explicit URL(std::string text) : text_(std::move(text)) {}
    std::string part(int which, unsigned flags) const;
    std::string text_;
};

} // namespace lv
