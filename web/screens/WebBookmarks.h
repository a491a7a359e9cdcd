#pragma once
// The browser's bookmarks file "bookmarks.plist" in the settings folder: a
// property-list array of WebBookmark dictionaries ("title" and "url", both
// strings), in display order.
//
// Reading keeps only entries that are dictionaries with a string "title" and
// a string "url". A file that exists but is no property-list array is moved
// aside (to "bookmarks.unreadable.plist", numbered when taken) before the
// empty list is returned, so the defaults that replace it on leaving never
// overwrite the only copy of the user's list. Writing is atomic: a write cut
// short leaves the previous file.
//
// Thread-safe (no shared state).
#include <string>

#include "platform/foundation/Value.h"

namespace lv {

class WebBookmarks {
public:
    static constexpr const char* kFileName = "bookmarks.plist";
    static constexpr const char* kAsideName = "bookmarks.unreadable.plist";

    // "bookmarks.plist" in LVDataCenter::settingsPath().
    static std::string filePath();

    // The list in the file at `path`; empty when the file is missing or unreadable.
    static Array read(const std::string& path);
    // False when the file could not be written (the old one is kept).
    static bool write(const std::string& path, const Array& bookmarks);

    // The built-in list: four sites for the China region, three elsewhere.
    static Array defaults(bool china);
    static Value bookmark(const std::string& title, const std::string& url);
};

} // namespace lv
