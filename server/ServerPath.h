#pragma once
// The three names of every object of the built-in media server: its path in
// the server's tree ("$/Files/Movies/a b.mp4"), the object id control points
// see ("0/Files/Movies/a b.mp4") and the resource URL a renderer fetches
// ("http://192.168.1.20:1314/%25/Files/Movies/a%20b.mp4"), and the device
// addresses that go into those URLs.
//
// Pure functions of their arguments apart from the address lists, which are
// the system's as they are at every call (AddressListCache; read once per
// AddressScope); callable from any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_Network.h"

class NPT_HttpRequestContext;
class PLT_FileMediaServerDelegate;

namespace lv {

class ServerPath {
public:
    static constexpr const char* kRoot = "$";

    // "$" -> "0", "$/Music" -> "0/Music": the path without its "$", after "0".
    static std::string objectId(std::string_view path);
    // "-1" for the root (compared without regard to case), "0" for a top
    // folder, else the id of the folder the path lies in.
    static std::string parentId(std::string_view path);
    // The path without its leading "$/" (the root gives "").
    static std::string relativePath(std::string_view path);

    // Resource paths that do not follow the tree: a song is always served as
    // "Music/<MusicServerID>", a playlist as "Music/<id>.m3u".
    static std::string songRelativePath(std::string_view musicServerID);
    static std::string playlistRelativePath(std::uint64_t playlistPersistentID);
    // "<folder id>/<id>.m3u": a playlist listed in the folder `folderId`.
    static std::string playlistObjectId(std::string_view folderId, std::uint64_t playlistPersistentID);

    // Web media: `kind` is "Online" (a downloaded copy), "url" (the
    // progressive relay) or "hls" (the HLS relay).
    static std::string webRelativePath(std::string_view kind, std::string_view fileName);
    static std::string webObjectId(std::string_view kind, std::string_view fileName);
    static std::string webParentId(std::string_view kind);

    // Text helpers for paths: the last component, its extension (without the
    // dot; "" when none), the path without the extension of its last
    // component, and ASCII letters folded to lower case.
    static std::string lastComponent(std::string_view path);
    static std::string extensionOf(std::string_view path);
    static std::string withoutExtension(std::string_view path);
    static std::string lowerAscii(std::string_view text);
    // `text` with every `what` replaced by `with`.
    static std::string replaceAll(std::string text, std::string_view what, std::string_view with);

    // The resource URL of `relativePath` served at `address`:`port`, through
    // the delegate's URL root and the kit's URI builder.
    static std::string resourceUri(PLT_FileMediaServerDelegate& delegate, const NPT_IpAddress& address,
                                   std::uint16_t port, std::string_view relativePath);

    // The device addresses for pushed objects: the kit's list, in system order.
    static NPT_List<NPT_IpAddress> pushAddresses();
    // For a browse answer: the same list with the address the request came in
    // on first (unless it is 0.0.0.0). False when the interfaces cannot be read.
    static bool browseAddresses(const NPT_HttpRequestContext& context, NPT_List<NPT_IpAddress>& addresses);

    // While one lives on a thread, browseAddresses on that thread reads the
    // interfaces once and reuses that list: one answer of many objects asks
    // the system once, not once per object. Scopes nest; the outermost reads.
    class AddressScope {
    public:
        AddressScope();
        ~AddressScope();
        AddressScope(const AddressScope&) = delete;
        AddressScope& operator=(const AddressScope&) = delete;

    private:
        bool outermost_;
    };
};

} // namespace lv
