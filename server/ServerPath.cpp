#include "server/ServerPath.h"

#include "platform/kit/NPT_Http.h"
#include "platform/kit/NPT_Url.h"
#include "platform/kit/PLT_FileMediaServerDelegate.h"
#include "platform/kit/PLT_UPnPMessageHelper.h"

namespace lv {

std::string ServerPath::objectId(std::string_view path) {
    return PLT_FileMediaServerDelegate::GetObjectId(kRoot, NPT_String(std::string(path))).std();
}

std::string ServerPath::parentId(std::string_view path) {
    return PLT_FileMediaServerDelegate::GetParentId(kRoot, NPT_String(std::string(path))).std();
}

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

std::string ServerPath::resourceUri(PLT_FileMediaServerDelegate& delegate, const NPT_IpAddress& address,
                                    std::uint16_t port, std::string_view relativePath) {
    NPT_HttpUrl base("127.0.0.1", port, PLT_FileMediaServerDelegate::EncodeResourcePath(delegate.GetUrlRoot()));
    return delegate.BuildResourceUri(base, address.ToString(), std::string(relativePath).c_str()).std();
}

NPT_List<NPT_IpAddress> ServerPath::pushAddresses() {
    NPT_List<NPT_IpAddress> addresses;
    if (NPT_FAILED(PLT_UPnPMessageHelper::GetIPAddresses(addresses))) addresses.Clear();
    return addresses;
}

bool ServerPath::browseAddresses(const NPT_HttpRequestContext& context, NPT_List<NPT_IpAddress>& addresses) {
    addresses.Clear();
    if (NPT_FAILED(PLT_UPnPMessageHelper::GetIPAddresses(addresses))) return false;
    const NPT_IpAddress& local = context.GetLocalAddress().GetIpAddress();
    if (!local.IsUnspecified()) {
        addresses.Remove(local, true);
        addresses.AddFront(local);
    }
    return true;
}

} // namespace lv
