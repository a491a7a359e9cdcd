// Documents opened in the application and links to our web page.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/LVAppDelegate.h"
#include "home/LVMainViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FreeFileName.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PathComponents.h"
#include "platform/net/URL.h"
#include "platform/ui/FileURL.h"
#include "shell/LVDataCenter.h"

using namespace lv;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "LVAppDelegate";

// The path with ".", ".." and links resolved (as far as it exists).
fs::path Resolved(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    return ec ? fs::path(path).lexically_normal() : p;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    auto sa = fs::file_size(a, ec);
    if (ec) return false;
    auto sb = fs::file_size(b, ec);
    if (ec || sa != sb) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    char ba[65536], bb[65536];
    while (fa && fb) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        if (fa.gcount() != fb.gcount() || !std::equal(ba, ba + fa.gcount(), bb)) return false;
    }
    return fa.eof() && fb.eof();
}

// Copies `source` to `target` without replacing anything there.
bool CopyNew(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return false;
    return fs::copy_file(source, target, fs::copy_options::none, ec) && !ec;
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XX" decoded; "+" stays as it is.
std::string PercentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        int hi = 0, lo = 0;
        if (s[i] == '%' && i + 2 < s.size() && (hi = HexValue(s[i + 1])) >= 0 && (lo = HexValue(s[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Whether `text` is a URL with a scheme in the characters a URL may hold
// (letters, digits, "-._~:/?#[]@!$&'()*+,;=" and "%" with two hex digits),
// as the platform's URL parsing takes it; any scheme.
bool IsURLText(const std::string& text) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    static const std::string allowed = "-._~:/?#[]@!$&'()*+,;=";
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        char c = text[i];
        if (std::isalnum(static_cast<unsigned char>(c)) || allowed.find(c) != std::string::npos) continue;
        if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

bool LVAppDelegate::PathIsInside(const std::string& path, const std::string& folder) {
    return componentsBelow(Resolved(path).string(), Resolved(folder).string()).has_value();
}

std::optional<std::string> LVAppDelegate::StoreOpenedDocument(const std::string& path) {
    const std::string docs = LVDataCenter::docPath();
    const std::string inbox = docs + "/Inbox";
    bool inInbox = PathIsInside(path, inbox);
    if (PathIsInside(path, docs) && !inInbox)
        return (fs::path(docs) / Resolved(path).lexically_relative(Resolved(docs))).lexically_normal().string();

    const std::string shared = LVDataCenter::sharedPath();
    std::error_code ec;
    fs::create_directories(shared, ec);
    std::string name = fs::path(path).filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    fs::path target = fs::path(shared) / name;
    if (fs::exists(fs::symlink_status(target, ec))) {
        // The same document shared again: the stored one is it.
        if (SameBytes(path, target)) return target.string();
        // A newer version under a taken name is kept beside the old one.
        target = fs::path(shared) / freeFileName(shared, name);
    }
    if (inInbox) {
        // What the system delivered into "Inbox" is ours to move.
        auto stored = moveToFreeName(path, shared, target.filename().string());
        if (!stored) return std::nullopt;
        return *stored;
    }
    // A file from elsewhere belongs to its owner: it is copied, never moved.
    if (!CopyNew(path, target)) return std::nullopt;
    return target.string();
}

bool LVAppDelegate::openURL(UIApplication&, const std::string& url, const Value&) {
    if (url.empty()) return false;
    Log::info(kTag, "openURL: %s", FileURL::scheme(url).c_str());
    std::optional<std::string> path = FileURL::path(url);
    if (!path) return false;
    std::optional<std::string> stored = StoreOpenedDocument(*path);
    if (!stored) {
        Log::warning(kTag, "the opened document could not be stored");
        return false;
    }
    std::weak_ptr<bool> alive = alive_;
    std::string reveal = *stored;
    dispatchMainAsync([this, alive, reveal] {
        if (!alive.lock()) return;
        if (LVMainViewController* home = getMainViewController(false)) home->performAction(2, Value(reveal));
    });
    return true;
}

std::optional<std::string> LVAppDelegate::BrowserLinkReference(const std::string& text, const std::string& domain) {
    std::optional<URL> url = URL::withString(text);
    if (!url || domain.empty()) return std::nullopt;
    if (Lower(url->host()).find(Lower(domain)) == std::string::npos) return std::nullopt;
    // The path's components: the leading "/" counts as the first; empty ones go.
    std::string path = url->path();
    std::vector<std::string> parts;
    if (!path.empty() && path.front() == '/') parts.push_back("/");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (parts.size() < 3 || Lower(parts[2]) != "web") return std::nullopt;
    std::string query = url->query();
    start = 0;
    while (start <= query.size() && !query.empty()) {
        std::size_t amp = query.find('&', start);
        std::string item = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        std::size_t eq = item.find('=');
        std::string name = PercentDecoded(item.substr(0, eq));
        if (name == "u") return eq == std::string::npos ? std::string() : PercentDecoded(item.substr(eq + 1));
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return std::nullopt;
}

bool LVAppDelegate::continueUserActivity(UIApplication& app, const NSUserActivity& activity) {
    if (activity.activityType != NSUserActivityTypeBrowsingWeb) return false;
    std::optional<std::string> reference =
        BrowserLinkReference(activity.webpageURL, Setting(kWebDomainKey, kWebDomainDefault));
    if (!reference) {
        if (!activity.webpageURL.empty()) app.openURL(activity.webpageURL);
        return true;
    }
    // The page reference is handed to the browser as it stands; one that
    // makes no URL opens the browser on its own page.
    std::string page = "data:application/octet-stream;base64," + *reference;
    if (LVMainViewController* home = getMainViewController(true))
        home->performAction(3, IsURLText(page) ? Value(page) : Value());
    return true;
}
