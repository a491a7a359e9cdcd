/*
 * Maps between three names for one shared file: its path under the file root, its object id and
 * its resource URL. Requests go from ProcessFileRequest through ExtractResourcePath, which checks
 * the text of the path, to ServeFile, which checks where it really leads on disk. In the other
 * direction BuildFromFilePath describes a file or folder as a media object and has AddResources
 * write the URLs. Both directions rely on the roots as the constructor normalises them. The only
 * state that changes afterwards is a per-thread cache of URL prefixes.
 */
#include "platform/kit/PLT_FileMediaServerDelegate.h"

#include "platform/foundation/Log.h"
#include "platform/kit/NPT_File.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/kit/PLT_UPnPMessageHelper.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
constexpr const char* kTag = "kit.media";
}

// Null or empty url_root becomes "/", and "media" becomes "/media/", so ExtractResourcePath can
// cut it off by length and be left with no leading slash. A file_root of "/" keeps its slash. An
// empty one stays empty, and then ExtractResourcePath refuses each URL.
PLT_FileMediaServerDelegate::PLT_FileMediaServerDelegate(const char* url_root, const char* file_root)
    : m_UrlRoot(url_root && *url_root ? url_root : "/"), m_FileRoot(file_root ? file_root : "")
{
    if (!m_UrlRoot.StartsWith("/")) m_UrlRoot = "/" + m_UrlRoot;
    if (!m_UrlRoot.EndsWith("/")) m_UrlRoot += "/";
    // "dir/" and "dir" name the same root; paths are built as root + "/" + relative.
    while (m_FileRoot.GetLength() > 1 && m_FileRoot.EndsWith("/")) m_FileRoot.SetLength(m_FileRoot.GetLength() - 1);
}

NPT_String PLT_FileMediaServerDelegate::EncodeResourcePath(const char* path)
{
    return NPT_Uri::PercentEncode(path ? path : "", RESOURCE_CHARS_TO_ENCODE, true);
}

void PLT_FileMediaServerDelegate::EncodeResourcePathTo(std::string& out, const char* path)
{
    NPT_Uri::PercentEncodeTo(out, path ? path : "", RESOURCE_CHARS_TO_ENCODE, true);
}

// Looks at the text only, one component per pass, and touches no disk. A leading, doubled or
// trailing separator yields an empty component, so "/a", "a//b" and "a/" are refused just like
// "a/../b".
bool PLT_FileMediaServerDelegate::IsSafeRelativePath(const NPT_String& path)
{
    if (path.IsEmpty()) return false;
    // C file calls stop at a NUL, so the path opened would be shorter than the one checked here.
    if (path.std().find('\0') != std::string::npos) return false;
    std::string_view rest = path.view();
    for (;;) {
        auto sep = rest.find_first_of("/\\");
        auto component = rest.substr(0, sep);
        if (component.empty() || component == std::string_view(".") || component == std::string_view("..")) return false;
        if (sep == std::string_view::npos) return true;
        rest.remove_prefix(sep + 1);
    }
}

// realpath needs an existing path, so a missing file or root gives false as well.
bool PLT_FileMediaServerDelegate::ResolvesInside(const NPT_String& root, const NPT_String& path)
{
    char realRoot[PATH_MAX];
    char realPath[PATH_MAX];
    if (!realpath(root, realRoot) || !realpath(path, realPath)) return false;
    std::string_view r(realRoot), p(realPath);
    if (p == r) return true;
    if (r.size() == 1 && r[0] == '/') return true;
    // The separator must follow the root's text: with root "/srv/media", the path "/srv/media2/x"
    // shares all 10 characters, but the next one is "2", so it is outside.
    return p.size() > r.size() && p.substr(0, r.size()) == r && p[r.size()] == '/';
}

// With root "/srv/media", "/srv/media/a/b" loses its first 10 characters and becomes "0/a/b",
// which GetFilePath turns back into the same path.
NPT_String PLT_FileMediaServerDelegate::GetObjectId(const NPT_String& file_root, const NPT_String& file_path)
{
    if (file_path.Compare(file_root, true) == 0) return "0";
    if (file_path.StartsWith(file_root)) return "0" + file_path.SubString(file_root.GetLength());
    return "0" + file_path;
}

// Cuts the object id at its last slash: "0/a/b" gives "0/a", and "0/a" gives "0". An id without a
// slash also has "0" as its parent.
NPT_String PLT_FileMediaServerDelegate::GetParentId(const NPT_String& file_root, const NPT_String& file_path)
{
    if (file_path.Compare(file_root, true) == 0) return "-1";
    NPT_String id = GetObjectId(file_root, file_path);
    int slash = id.ReverseFind('/');
    if (slash <= 0) return "0";
    return id.Left(slash);
}

// Joins text only. Whether the path exists and lies inside the root is decided later, by
// BuildFromFilePath or ServeFile.
NPT_Result PLT_FileMediaServerDelegate::GetFilePath(const char* object_id, NPT_String& file_path)
{
    if (!object_id) return NPT_ERROR_INVALID_PARAMETERS;
    NPT_String id(object_id);
    file_path = m_FileRoot;
    if (id.StartsWith("0")) file_path += id.SubString(1);
    else file_path += id;
    return NPT_SUCCESS;
}

// BuildFromFilePath asks this for each child it is about to count, so an override also changes a
// folder's m_ChildrenCount.
bool PLT_FileMediaServerDelegate::ProcessFile(const NPT_String&, const char*)
{
    return true;
}

NPT_String PLT_FileMediaServerDelegate::BuildResourceUri(const NPT_HttpUrl& base_uri, const char* host,
                                                         const char* file_path)
{
    NPT_HttpUrl uri = base_uri;
    if (host && *host) uri.SetHost(host);
    NPT_String path = uri.GetPath(true);
    if (!path.EndsWith("/")) path += "/";
    // The marker goes in before the encoding, so it leaves as "%25/". That is how
    // ExtractResourcePath recognises these URLs, whether or not the client decoded them.
    path += "%/";
    path += file_path ? file_path : "";
    uri.SetPath(EncodeResourcePath(path));
    // The port is written even when it is 80.
    return uri.ToStringWithDefaultPort(0, false);
}

NPT_Result PLT_FileMediaServerDelegate::ExtractResourcePath(const NPT_HttpUrl& url, NPT_String& file_path)
{
    const NPT_String& path = url.GetPath();  // as the client sent it
    // Without a file root the paths would start at the file system's own root.
    if (m_FileRoot.IsEmpty() || !path.StartsWith(m_UrlRoot)) return NPT_ERROR_NO_SUCH_ITEM;
    NPT_String rest = path.SubString(m_UrlRoot.GetLength());
    NPT_String relative;
    // Decoding an already decoded path again would damage names: a file really called "a%20b.mp3"
    // would be looked up as "a b.mp3".
    if (rest.StartsWith("%/")) {
        relative = rest.SubString(2);  // the client decoded our URI already
    } else if (rest.StartsWith("%25/")) {
        // "%25/a%20b.mp3" loses its four marker characters and decodes to "a b.mp3".
        relative = NPT_Uri::PercentDecode(rest.SubString(4));
    } else {
        relative = NPT_Uri::PercentDecode(rest);
    }
    // Must come after the decoding, since "%2E%2E" only turns into ".." there.
    if (!IsSafeRelativePath(relative)) return NPT_ERROR_NO_SUCH_ITEM;
    file_path = m_FileRoot + "/" + relative;
    return NPT_SUCCESS;
}

NPT_Result PLT_FileMediaServerDelegate::ProcessFileRequest(NPT_HttpRequest& request,
                                                           const NPT_HttpRequestContext& context,
                                                           NPT_HttpResponse& response)
{
    if (request.GetMethod() != NPT_HTTP_METHOD_GET && request.GetMethod() != NPT_HTTP_METHOD_HEAD) {
        // The precisions limit how much client-supplied text one request can put in the log.
        lv::Log::warning(kTag, "method %.20s refused for %.200s", request.GetMethod().GetChars(),
                         request.GetUrl().GetPath().GetChars());
        return NPT_FAILURE;  // 500
    }
    NPT_String file_path;
    if (NPT_FAILED(ExtractResourcePath(request.GetUrl(), file_path))) {
        lv::Log::info(kTag, "no resource at %.200s", request.GetUrl().GetPath().GetChars());
        response.SetStatus(404, "File Not Found");
        return NPT_ERROR_NO_SUCH_ITEM;
    }
    return ServeFile(request, context, response, file_path);
}

NPT_Result PLT_FileMediaServerDelegate::ServeFile(const NPT_HttpRequest& request,
                                                  const NPT_HttpRequestContext& context, NPT_HttpResponse& response,
                                                  const NPT_String& file_path)
{
    // The earlier text check cannot see symbolic links, so the real location is compared here. A
    // missing file ends up here too, because it cannot be resolved, and gets the same log line and
    // 404.
    if (!ResolvesInside(m_FileRoot, file_path)) {
        lv::Log::warning(kTag, "%.200s is outside the served folder", file_path.GetChars());
        response.SetStatus(404, "File Not Found");
        return NPT_ERROR_NO_SUCH_ITEM;
    }
    return PLT_HttpServer::ServeFile(request, context, response, file_path);
}

// The reference points into this thread's cache, and a later call may clear or regrow that vector.
// Use it before calling again, as AddResources does.
const std::string& PLT_FileMediaServerDelegate::ResourceUriPrefix(const NPT_IpAddress& ip, NPT_UInt16 port)
{
    // Every item of an answer names the same few addresses and one port: the
    // text before the relative path is made once per address on this thread.
    struct Prefixes {
        std::string url_root;
        NPT_UInt16 port = 0;
        std::vector<std::pair<NPT_IpAddress, std::string>> hosts;
    };
    thread_local Prefixes t_prefixes;
    Prefixes& cache = t_prefixes;
    // The cache is shared by all delegates used on this thread, so entries made for another URL
    // root or port must be thrown away.
    if (cache.port != port || cache.url_root != m_UrlRoot.std()) {
        cache.url_root = m_UrlRoot.std();
        cache.port = port;
        cache.hosts.clear();
    }
    for (const auto& [address, prefix] : cache.hosts)
        if (address == ip) return prefix;
    // Bounds the cache: a 17th address empties it and starts over.
    if (cache.hosts.size() >= 16) cache.hosts.clear();
    // The encoding goes character by character, so the URI of an empty path
    // is the start of every other one.
    NPT_HttpUrl base("127.0.0.1", port, EncodeResourcePath(m_UrlRoot));
    cache.hosts.emplace_back(ip, BuildResourceUri(base, ip.ToString(), "").std());
    return cache.hosts.back().second;
}

void PLT_FileMediaServerDelegate::AddResources(PLT_MediaObject& object, const NPT_List<NPT_IpAddress>& addresses,
                                               NPT_UInt16 port, const NPT_String& relative_path,
                                               const NPT_HttpRequestContext* context, bool allip, bool album_art,
                                               const PLT_ProtocolInfo* info)
{
    // Returns before the object is touched, so a resource the caller prepared stays in place.
    if (addresses.IsEmpty()) return;
    PLT_ProtocolInfo found;
    if (!info) {
        found = PLT_ProtocolInfo::GetProtocolInfo(relative_path.view(), true, context);
        info = &found;
    }
    // The object's first resource serves as the template for each new one; any others are dropped
    // by the clear below.
    PLT_MediaItemResource templ;
    // Size, duration... set by the caller.
    if (!object.m_Resources.empty()) templ = std::move(object.m_Resources.front());
    object.m_Resources.clear();
    std::string encoded;
    EncodeResourcePathTo(encoded, relative_path);
    for (auto it = addresses.begin(); it != addresses.end();) {
        const NPT_IpAddress& ip = *it;
        // The iterator advances inside this test. Without allip the test stops early and the loop
        // ends after one address. With two addresses and allip, the first pass copies the template
        // and the second, being last, moves it.
        const bool last = !allip || ++it == addresses.end();
        PLT_MediaItemResource res = last ? std::move(templ) : templ;
        res.m_ProtocolInfo = *info;
        const std::string& prefix = ResourceUriPrefix(ip, port);
        res.m_Uri.reserve(prefix.size() + encoded.size());
        res.m_Uri.assign(prefix).append(encoded);
        object.m_Resources.push_back(std::move(res));
        if (last) break;
    }
    // back() is valid because the address list was not empty. The art URI extends the last
    // resource's: ".../a.mp3" gives ".../a.mp3_thumb.jpg".
    if (album_art) object.m_AlbumArts.push_back({object.m_Resources.back().m_Uri + "_thumb.jpg", "JPEG_SM"});
}

PLT_MediaObject* PLT_FileMediaServerDelegate::BuildFromFilePath(const NPT_String& file_path,
                                                                const NPT_HttpRequestContext& context, bool with_count,
                                                                bool keep_extension_in_title, bool allip)
{
    NPT_FileInfo info;
    if (NPT_FAILED(NPT_File::GetInfo(file_path, info)) || !ResolvesInside(m_FileRoot, file_path)) return nullptr;
    bool root = file_path.Compare(m_FileRoot, true) == 0;
    NPT_String relative;
    if (!root) {
        // The added slash keeps a sibling such as "/srv/media2" from passing as a path below
        // "/srv/media".
        if (!file_path.StartsWith(m_FileRoot + "/")) return nullptr;
        relative = file_path.SubString(m_FileRoot.GetLength() + 1);
        if (!IsSafeRelativePath(relative)) return nullptr;
    }
    // Without a slash ReverseFind gives -1, so the name starts at 0 and is the whole relative
    // path.
    NPT_String name = root ? NPT_String() : relative.SubString(relative.ReverseFind('/') + 1);
    NPT_String title = name;
    if (!keep_extension_in_title) {
        // Only the last dot counts: "a.b.mp3" becomes "a.b". A name like ".x" becomes empty, which
        // makes a folder "Root" and a file null.
        int dot = title.ReverseFind('.');
        if (dot >= 0) title.SetLength(dot);
    }

    std::unique_ptr<PLT_MediaObject> object;
    if (info.m_Type == NPT_FileInfo::FILE_TYPE_DIRECTORY) {
        auto container = std::make_unique<PLT_MediaContainer>();
        container->m_Title = (root || title.IsEmpty()) ? "Root" : title.std();
        if (with_count) {
            int count = 0;
            if (DIR* dir = opendir(file_path)) {
                // Skipping names that begin with a dot leaves out "." and ".." along with hidden
                // entries. If the folder cannot be opened, the count stays 0.
                while (dirent* entry = readdir(dir))
                    if (entry->d_name[0] != '.' && ResolvesInside(m_FileRoot, file_path + "/" + entry->d_name) &&
                        ProcessFile(file_path + "/" + entry->d_name))
                        ++count;
                closedir(dir);
            }
            container->m_ChildrenCount = count;
        }
        object = std::move(container);
    } else if (info.m_Type == NPT_FileInfo::FILE_TYPE_REGULAR) {
        if (title.IsEmpty()) return nullptr;
        auto protocol_info = PLT_ProtocolInfo::GetProtocolInfo(file_path.view(), true, &context);
        // A file whose type yields no valid protocol information is not published.
        if (!protocol_info.IsValid()) return nullptr;
        auto item = std::make_unique<PLT_MediaItem>();
        item->m_Title = title.std();
        item->m_ObjectClass = PLT_MediaObject::GetUPnPClass(file_path.view(), &context);
        item->m_Date = NPT_DateTime(info.m_ModificationTime).ToString(NPT_DateTime::FORMAT_W3C).std();

        NPT_List<NPT_IpAddress> addresses;
        if (NPT_FAILED(PLT_UPnPMessageHelper::GetIPAddresses(addresses))) return nullptr;
        // The address the request came in on is the one the asking controller can reach.
        const NPT_IpAddress& local = context.GetLocalAddress().GetIpAddress();
        // An unspecified address would give controllers a URL they cannot reach. Removing the
        // local address before putting it in front avoids listing it twice.
        if (!local.IsUnspecified()) {
            addresses.Remove(local, true);
            addresses.AddFront(local);
        }
        // Carries just the size; AddResources takes it as its template and fills in protocol
        // information and URI for each address.
        PLT_MediaItemResource res;
        res.m_Size = info.m_Size;
        item->m_Resources.push_back(res);
        AddResources(*item, addresses, context.GetLocalAddress().GetPort(), relative, &context, allip, false);
        object = std::move(item);
    } else {
        return nullptr;
    }
    // Set last, for items and containers alike. Until the release below, the unique_ptr frees the
    // object on any early return.
    object->m_ObjectID = GetObjectId(m_FileRoot, file_path).std();
    object->m_ParentID = GetParentId(m_FileRoot, file_path).std();
    return object.release();
}
