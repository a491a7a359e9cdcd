/*
 * Turns the path text of a request into an absolute path or refuses it. Encoded input is first
 * split and decoded, then resolve joins it to the root as text and compares the real locations of
 * both, with links followed. The result is the joined form, not the real one. No state is kept
 * between calls.
 */
#include "files/WSClientPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/foundation/Sandbox.h"
#include "platform/kit/NPT_Url.h"
#include "platform/webserver/HTTPConnection.h"
#include "shell/LVDataCenter.h"

bool WSClientPath::hasControlCharacter(const std::string& text) {
    for (unsigned char ch : text)
        if (ch < 0x20 || ch == 0x7F) return true;
    return false;
}

std::optional<std::string> WSClientPath::resolveText(const std::string& root, const std::string& relative) {
    if (hasControlCharacter(relative)) return std::nullopt;
    return HTTPConnection::joinInsideRoot(root, relative);
}

bool WSClientPath::isInside(const std::string& path, const std::string& folder) {
    // The general test below expects a slash right after the folder's name, which "/" already
    // contains, so the root is handled apart.
    if (folder == "/") return !path.empty() && path[0] == '/';
    // The slash after the prefix matters: "/docs2/a" starts with "/docs" but is not inside it.
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

std::optional<std::string> WSClientPath::realPath(const std::string& path) {
    std::string head = path;
    // Missing names move from head to tail until a folder resolves. For "/docs/new/a.txt" without
    // "new", the tail grows to "new/a.txt" and is appended to the real path of "/docs".
    std::string tail;
    for (;;) {
        char buffer[PATH_MAX];
        if (::realpath(head.c_str(), buffer)) {
            std::string out = buffer;
            if (!tail.empty()) out += (out == "/" ? "" : "/") + tail;
            return out;
        }
        struct stat st {};
        // Present but not resolvable: a link that leads nowhere (or a loop).
        if (errno != ENOENT || ::lstat(head.c_str(), &st) == 0) return std::nullopt;
        auto slash = head.find_last_of('/');
        if (slash == std::string::npos) return std::nullopt;
        std::string last = head.substr(slash + 1);
        tail = tail.empty() ? last : last + "/" + tail;
        head = slash == 0 ? std::string("/") : head.substr(0, slash);
    }
}

std::optional<std::string> WSClientPath::resolve(const std::string& root, const std::string& relative) {
    std::optional<std::string> joined = resolveText(root, relative);
    if (!joined) return std::nullopt;
    std::optional<std::string> real = realPath(*joined);
    // The root is resolved as well, since it may itself be reached through a link and would then
    // never match.
    std::optional<std::string> realRoot = realPath(*HTTPConnection::joinInsideRoot(root, ""));
    if (!real || !realRoot) return std::nullopt;
    if (isInside(*real, *realRoot)) return joined;
    // Through the "Sharing" link at the top of the documents folder: inside
    // the application-group container.
    std::string docs = *HTTPConnection::joinInsideRoot(lv::LVDataCenter::docPath(), "");
    // The exception needs both the "Sharing" prefix in the joined text and a root within the
    // documents folder; the target must still lie in the container.
    if (isInside(*joined, docs + "/Sharing") && isInside(*realRoot, *realPath(docs))) {
        std::optional<std::string> container = realPath(lv::Sandbox::appGroupPath());
        if (container && isInside(*real, *container)) return joined;
    }
    return std::nullopt;
}

std::optional<std::string> WSClientPath::decodeComponents(const std::string& raw, bool plusIsSpace) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t slash = raw.find('/', pos);
        std::string piece = raw.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        // Plus signs are replaced before decoding, so "a+b%2Bc" gives "a b+c" and an encoded plus
        // survives.
        if (plusIsSpace)
            for (char& ch : piece)
                if (ch == '+') ch = ' ';
        std::string decoded = NPT_Uri::PercentDecode(piece.c_str()).std();
        // A "%2F" stays a separator (the joined path is checked as a whole);
        // a control character (a "%00" included) refuses the path.
        if (hasControlCharacter(decoded) || piece.find("%00") != std::string::npos)
            return std::nullopt;
        out += decoded;
        if (slash == std::string::npos) break;
        out += '/';
        pos = slash + 1;
    }
    return out;
}

std::vector<std::string> WSClientPath::decodeList(const std::string& joined) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t comma = joined.find(',', pos);
        std::string piece = joined.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        // Splitting comes before decoding, so "%2C" stays part of a name. A refused entry is left
        // out and the others are kept.
        if (auto decoded = decodeComponents(piece, false)) out.push_back(*decoded);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return out;
}
