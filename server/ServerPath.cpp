/*
 * Converts between the server's object ids, relative paths and resource addresses, and supplies
 * the IP addresses to publish. The name helpers are plain string work. While an AddressScope
 * lives, browseAddresses on its thread works from one copy of the shared address list and
 * remembers the last order made from it. The outermost scope on a thread starts and clears that
 * copy, and nested ones leave it alone.
 */
#include "server/ServerPath.h"

#include "platform/kit/NPT_Http.h"
#include "platform/kit/NPT_Url.h"
#include "platform/kit/PLT_FileMediaServerDelegate.h"
#include "server/AddressListCache.h"

namespace lv {

std::string ServerPath::objectId(std::string_view path) {
    return PLT_FileMediaServerDelegate::GetObjectId(kRoot, NPT_String(std::string(path))).std();
}

std::string ServerPath::parentId(std::string_view path) {
    return PLT_FileMediaServerDelegate::GetParentId(kRoot, NPT_String(std::string(path))).std();
}

// "$/Music/7" gives "Music/7" and "$" gives an empty string; a path without the prefix is returned
// as it is.
std::string ServerPath::relativePath(std::string_view path) {
    if (path.starts_with("$/")) return std::string(path.substr(2));
    if (path == std::string_view("$")) return {};
    return std::string(path);
}

std::string ServerPath::songRelativePath(std::string_view musicServerID) {
    return "Music/" + std::string(musicServerID);
}

std::string ServerPath::playlistRelativePath(std::uint64_t playlistPersistentID) {
    return "Music/" + std::to_string(playlistPersistentID) + ".m3u";
}

std::string ServerPath::playlistObjectId(std::string_view folderId, std::uint64_t playlistPersistentID) {
    return std::string(folderId) + "/" + std::to_string(playlistPersistentID) + ".m3u";
}

std::string ServerPath::webRelativePath(std::string_view kind, std::string_view fileName) {
    return std::string(kind) + "/" + std::string(fileName);
}

std::string ServerPath::webObjectId(std::string_view kind, std::string_view fileName) {
    return "0/" + webRelativePath(kind, fileName);
}

std::string ServerPath::webParentId(std::string_view kind) { return "0/" + std::string(kind); }

std::string ServerPath::lastComponent(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Only the last component is searched, so a dot in a folder name does not count; the letter case
// is kept and the dot is left out.
std::string ServerPath::extensionOf(std::string_view path) {
    std::string name = lastComponent(path);
    auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ServerPath::withoutExtension(std::string_view path) {
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    // A last dot before the last slash belongs to a folder: "a.b/c" stays whole, "a.b/c.mp3"
    // becomes "a.b/c".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(path);
    return std::string(path.substr(0, dot));
}

std::string ServerPath::lowerAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string ServerPath::replaceAll(std::string text, std::string_view what, std::string_view with) {
    if (what.empty()) return text;
    // The search resumes after the inserted text, so replacing "a" by "aa" ends; an empty `what`
    // would be found at every position, hence the early return.
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
    return text;
}

std::string ServerPath::resourceUri(PLT_FileMediaServerDelegate& delegate, const NPT_IpAddress& address,
                                    std::uint16_t port, std::string_view relativePath) {
    NPT_HttpUrl base("127.0.0.1", port, PLT_FileMediaServerDelegate::EncodeResourcePath(delegate.GetUrlRoot()));
    return delegate.BuildResourceUri(base, address.ToString(), std::string(relativePath).c_str()).std();
}

NPT_List<NPT_IpAddress> ServerPath::pushAddresses() {
    NPT_List<NPT_IpAddress> addresses;
    if (NPT_FAILED(AddressListCache::shared().addresses(addresses))) addresses.Clear();
    return addresses;
}

namespace {

// The list one AddressScope read on this thread; `active` while a scope lives.
struct ScopedAddresses {
    bool active = false;
    bool read = false;
    NPT_Result result = NPT_SUCCESS;
    NPT_List<NPT_IpAddress> list;
    // The last browse order made from `list`, and the local address it put first.
    bool ordered_valid = false;
    NPT_IpAddress ordered_local;
    NPT_List<NPT_IpAddress> ordered;
};
thread_local ScopedAddresses t_scoped;

NPT_Result systemAddresses(NPT_List<NPT_IpAddress>& addresses) {
    if (!t_scoped.active) return AddressListCache::shared().addresses(addresses);
    if (!t_scoped.read) {
        // Set before the outcome is known, so a failed read is also kept and its result repeated
        // for the rest of the scope.
        t_scoped.read = true;
        t_scoped.list.Clear();
        t_scoped.result = AddressListCache::shared().addresses(t_scoped.list);
    }
    addresses = t_scoped.list;
    return t_scoped.result;
}

} // namespace

// A nested scope finds `active` set and records that it is not the outermost, so its destructor
// does not end the outer one's list.
ServerPath::AddressScope::AddressScope() : outermost_(!t_scoped.active) {
    if (outermost_) {
        t_scoped.active = true;
        t_scoped.read = false;
        t_scoped.ordered_valid = false;
    }
}

ServerPath::AddressScope::~AddressScope() {
    if (!outermost_) return;
    t_scoped.active = false;
    t_scoped.read = false;
    t_scoped.list.Clear();
    t_scoped.ordered_valid = false;
    t_scoped.ordered.Clear();
}

bool ServerPath::browseAddresses(const NPT_HttpRequestContext& context, NPT_List<NPT_IpAddress>& addresses) {
    const NPT_IpAddress& local = context.GetLocalAddress().GetIpAddress();
    // The order depends on the connection's local address, so a different one in the same scope
    // rebuilds it from the list already read.
    if (t_scoped.active && t_scoped.ordered_valid && t_scoped.ordered_local == local) {
        addresses = t_scoped.ordered;
        return true;
    }
    addresses.Clear();
    if (NPT_FAILED(systemAddresses(addresses))) return false;
    if (!local.IsUnspecified()) {
        // Removing first keeps the local address from being listed twice: A, B, C with local B
        // becomes B, A, C. An unspecified local address leaves the list's order unchanged.
        addresses.Remove(local, true);
        addresses.AddFront(local);
    }
    if (t_scoped.active) {
        t_scoped.ordered = addresses;
        t_scoped.ordered_local = local;
        t_scoped.ordered_valid = true;
    }
    return true;
}

} // namespace lv
