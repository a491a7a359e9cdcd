/*
 * Reads, writes and builds the bookmark list. A caller passes the path, usually from filePath, to
 * read and write, and gets plain arrays of dictionaries. The entries that bookmark and defaults
 * build pass the check read applies, so a list made of them comes back whole. An empty result does
 * not tell a missing file from an unusable one or from a list that is really empty.
 */
#include "web/screens/WebBookmarks.h"

#include <filesystem>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FreeFileName.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "shell/LVDataCenter.h"

namespace lv {

namespace {

constexpr const char* kTag = "Bookmarks";
// A bookmarks file is a short list; anything far larger is not ours.
constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;

// Only the types are checked: an empty title or url still passes.
bool isBookmark(const Value& v) {
    return v.isDictionary() && v.asDictionary().get("title").isString() && v.asDictionary().get("url").isString();
}

// A failed move is only logged, and read returns the empty list all the same.
void moveAside(const std::string& path, const std::string& reason) {
    std::filesystem::path p(path);
    auto stored = moveToFreeName(path, p.parent_path().string(), WebBookmarks::kAsideName);
    Log::warning(kTag, "%s is unreadable (%s), kept as %s", path.c_str(), reason.c_str(),
                 stored ? stored->c_str() : "nothing (the move failed)");
}

} // namespace

std::string WebBookmarks::filePath() {
    return (std::filesystem::path(LVDataCenter::settingsPath()) / kFileName).string();
}

Array WebBookmarks::read(const std::string& path) {
    std::error_code ec;
    // An error while checking counts as "missing" too, so nothing is moved then.
    if (!std::filesystem::exists(path, ec)) return {};
    std::string error;
    auto bytes = AtomicFile::read(path, kMaxFileBytes, &error);
    if (!bytes) {
        moveAside(path, error);
        return {};
    }
    auto value = PropertyList::read(*bytes, &error);
    if (!value || !value->isArray()) {
        // A file that parses into another type leaves no error text, hence the reason given here.
        moveAside(path, value ? "not an array" : error);
        return {};
    }
    Array list;
    for (const Value& entry : value->asArray()) {
        // One bad entry costs only itself: of three entries with one lacking its url, two remain,
        // in their order.
        if (isBookmark(entry)) list.push_back(entry);
    }
    return list;
}

bool WebBookmarks::write(const std::string& path, const Array& bookmarks) {
    std::error_code ec;
    // The result is not checked: if the folder cannot be made, the write below fails and reports
    // it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string error;
    if (!PropertyList::writeFile(path, Value(bookmarks), &error)) {
        Log::warning(kTag, "cannot write %s: %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

Value WebBookmarks::bookmark(const std::string& title, const std::string& url) {
    Dictionary d;
    d.set("title", Value(title));
    d.set("url", Value(url));
    return Value(std::move(d));
}

Array WebBookmarks::defaults(bool china) {
    if (china) {
        return {bookmark("Baidu", "https://www.baidu.com/"), bookmark("QQ Music", "https://y.qq.com/"),
                bookmark("Bilibili", "https://www.bilibili.com/"), bookmark("Youku", "https://www.youku.com/")};
    }
    return {bookmark("Google", "https://www.google.com/"), bookmark("YouTube", "https://m.youtube.com/"),
            bookmark("SoundCloud", "https://m.soundcloud.com/")};
}

} // namespace lv
