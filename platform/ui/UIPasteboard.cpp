/*
 * Reads and writes pasteboard items through a replaceable backend, which holds the contents; the
 * board itself keeps only the change count. The typed getters filter what items() returns, and the
 * typed setters build items and go through setItems, so each write replaces everything and is
 * counted once. Changes reported by the backend take the same path through changed(). Web address
 * detection judges the strings on the calling thread and hands only the result to a background
 * queue.
 */
#include "platform/ui/UIPasteboard.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/FileURL.h"

namespace lv {

namespace {

// For a text of nothing but spaces the two ends cross, and the comparison turns that into an empty
// string.
std::string trim(const std::string& s) {
    auto b = std::find_if_not(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
    auto e = std::find_if_not(s.rbegin(), s.rend(), [](unsigned char c) { return std::isspace(c); }).base();
    return b < e ? std::string(b, e) : std::string();
}

bool hasSpace(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// A text of one word with a scheme reads as a URL ("https://a.b/c", "mailto:x@y").
std::optional<std::string> textAsURL(const std::string& text) {
    std::string t = trim(text);
    if (t.empty() || hasSpace(t) || FileURL::scheme(t).empty()) return std::nullopt;
    // Skips the scheme and its colon: "mailto:x@y" leaves "x@y", while a bare "mailto:" leaves
    // nothing and is not a URL.
    std::string rest = t.substr(FileURL::scheme(t).size() + 1);
    if (rest.empty()) return std::nullopt;
    return t;
}

} // namespace

UIPasteboard& UIPasteboard::generalPasteboard() {
    // Never destroyed: a backend may hold display resources that go away first at exit.
    static UIPasteboard* board = new UIPasteboard;
    return *board;
}

UIPasteboard::UIPasteboard() { setBackend(nullptr); }

void UIPasteboard::setBackend(std::unique_ptr<PasteboardBackend> backend) {
    backend_ = backend ? std::move(backend) : std::make_unique<InProcessPasteboardBackend>();
    // Has to be set again for every new backend, or changes made by other programs would go
    // uncounted.
    backend_->externalChange = [this] { changed(); };
}

// The count grows at once but the notification waits for the main loop, so observers run after the
// setter has returned.
void UIPasteboard::changed() {
    ++changeCount_;
    RunLoop::main().post([] { NotificationCenter::defaultCenter().postNotificationName(UIPasteboardChangedNotification); });
}

std::vector<PasteboardItem> UIPasteboard::items() const { return backend_->read(); }

void UIPasteboard::setItems(std::vector<PasteboardItem> items) {
    backend_->write(items);
    changed();
}

// An item with both a string and a URL gives only its string; one with just an image gives
// nothing.
std::vector<std::string> UIPasteboard::strings() const {
    std::vector<std::string> out;
    for (auto& item : items()) {
        if (item.string) out.push_back(*item.string);
        else if (item.url) out.push_back(*item.url);
    }
    return out;
}

std::optional<std::string> UIPasteboard::string() const {
    auto all = strings();
    if (all.empty()) return std::nullopt;
    return all.front();
}

void UIPasteboard::setString(const std::string& s) { setStrings({s}); }

void UIPasteboard::setStrings(const std::vector<std::string>& s) {
    std::vector<PasteboardItem> items;
    for (auto& text : s) items.push_back({text, std::nullopt, {}});
    setItems(std::move(items));
}

// Here the URL wins over the string, the reverse of strings(), and text counts only if it reads as
// a URL.
std::vector<std::string> UIPasteboard::URLs() const {
    std::vector<std::string> out;
    for (auto& item : items()) {
        if (item.url) out.push_back(*item.url);
        else if (item.string)
            if (auto url = textAsURL(*item.string)) out.push_back(*url);
    }
    return out;
}

std::optional<std::string> UIPasteboard::URL() const {
    auto all = URLs();
    if (all.empty()) return std::nullopt;
    return all.front();
}

void UIPasteboard::setURL(const std::string& url) { setURLs({url}); }

void UIPasteboard::setURLs(const std::vector<std::string>& urls) {
    std::vector<PasteboardItem> items;
    for (auto& url : urls) items.push_back({std::nullopt, url, {}});
    setItems(std::move(items));
}

std::vector<UIImage> UIPasteboard::images() const {
    std::vector<UIImage> out;
    for (auto& item : items())
        if (item.image) out.push_back(item.image);
    return out;
}

UIImage UIPasteboard::image() const {
    auto all = images();
    return all.empty() ? UIImage() : all.front();
}

void UIPasteboard::setImage(const UIImage& image) { setItems({{std::nullopt, std::nullopt, image}}); }

// Strips the text down to its host, then judges the host alone; path, query and fragment play no
// part beyond the check for spaces and length.
bool UIPasteboard::isProbableWebURL(const std::string& text) {
    std::string t = trim(text);
    if (t.empty() || hasSpace(t) || t.size() > 4096) return false;
    std::string lower = t;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    bool schemed = false;
    for (const char* prefix : {"http://", "https://"})
        if (lower.rfind(prefix, 0) == 0) {
            t = t.substr(std::string(prefix).size());
            schemed = true;
        }
    // The host: up to the first of "/?#", without a port or user part.
    std::string host = t.substr(0, t.find_first_of("/?#"));
    if (auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    if (auto colon = host.find(':'); colon != std::string::npos) {
        std::string port = host.substr(colon + 1);
        if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
        host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    // Must come before the label count, which would refuse a name without a dot. Without a scheme,
    // "localhost" is just a word.
    if (schemed && host == "localhost") return true;
    // Dotted labels of letters, digits and hyphens; the last one a name of two letters or more.
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (true) {
        auto dot = host.find('.', start);
        // For the last label dot is npos, and the length is then large enough for substr to take
        // the rest.
        labels.push_back(host.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (labels.size() < 2) return false;
    for (auto& l : labels) {
        if (l.empty() || l.front() == '-' || l.back() == '-') return false;
        // Bytes from 0x80 up are let through so that host names in UTF-8 pass.
        if (!std::all_of(l.begin(), l.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c >= 0x80; }))
            return false;
    }
    const std::string& tld = labels.back();
    bool allDigits = std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
    if (allDigits) return schemed || labels.size() == 4;  // an IPv4 address
    // Refuses names such as "main.c", whose last label is a single letter.
    return tld.size() >= 2 && std::all_of(tld.begin(), tld.end(), [](unsigned char c) { return std::isalpha(c) || c >= 0x80; });
}

void UIPasteboard::detectPatternsForPatterns(const std::set<std::string>& patterns, DetectionHandler completion) {
    // The contents are read here, on the main thread, and never handed to the caller.
    std::set<std::string> found;
    auto texts = strings();
    if (patterns.count(UIPasteboardDetectionPatternProbableWebURL))
        for (auto& t : texts)
            if (isProbableWebURL(t)) found.insert(UIPasteboardDetectionPatternProbableWebURL);
    // The handler is called even when nothing matched, with an empty set and no error.
    if (!completion) return;
    // The closure owns both the handler and the result, so the background queue never touches the
    // pasteboard.
    DispatchQueue::global().async([completion = std::move(completion), found = std::move(found)] {
        completion(found, std::nullopt);
    });
}

} // namespace lv
