#pragma once
// The file-serving half of a media server's delegate: resource URIs of the
// form http://<address>:<port>/<url root>%25/<percent-encoded path>, and the
// HTTP requests for them turned back into paths under the file root.
//
// The operations run on the HTTP server's worker threads, several at once;
// the object's own state (the two roots) never changes after construction.
#include "platform/kit/NPT_Http.h"
#include "platform/kit/NPT_List.h"
#include "platform/kit/NPT_Network.h"
#include "platform/kit/NPT_String.h"
#include "platform/kit/NPT_Url.h"
#include "platform/kit/PLT_MediaServerDelegate.h"

class PLT_MediaObject;
class PLT_ProtocolInfo;

class PLT_FileMediaServerDelegate : public PLT_MediaServerDelegate {
public:
    // Bytes outside 0x20..0x7E, and these characters, are written %XX in a
    // resource path; "/" stays.
    static constexpr const char* RESOURCE_CHARS_TO_ENCODE = " !\"<>\\^`{|}?#[]%";

    // `url_root` is the path prefix of every resource URL ("/"), `file_root` the
    // prefix of every path handed to ServeFile ("$").
    PLT_FileMediaServerDelegate(const char* url_root, const char* file_root);
    ~PLT_FileMediaServerDelegate() override = default;

    // Accepts GET and HEAD (others: 500), turns the URL into a path
    // (ExtractResourcePath; 404 "File Not Found" when it is not one of ours or
    // names ".", ".." or empty components) and calls ServeFile.
    NPT_Result ProcessFileRequest(NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                  NPT_HttpResponse& response) override;
    // The request URL's path to file root + "/" + resource path. The URL root
    // is stripped; after it "%/" (a client that decoded our URI) is dropped and
    // the rest taken as it is, "%25/" is dropped and the rest percent-decoded,
    // anything else is percent-decoded. NPT_ERROR_NO_SUCH_ITEM when the path is
    // not below the URL root or the result is not a safe relative path.
    virtual NPT_Result ExtractResourcePath(const NPT_HttpUrl& url, NPT_String& file_path);
    // `base_uri` with host `host`, its path (the URL root) followed by "%/" and
    // `file_path` (relative to the file root, without a leading "/"), all
    // percent-encoded; the port is always written. AddResources asks it once per
    // host and port with an empty `file_path` and appends the encoded path.
    virtual NPT_String BuildResourceUri(const NPT_HttpUrl& base_uri, const char* host, const char* file_path);
    // Serves `file_path` (file root + "/" + resource path). The kit's default
    // takes the file root for a directory on disk and lets PLT_HttpServer::ServeFile
    // answer, for paths that resolve inside it only (404 otherwise).
    virtual NPT_Result ServeFile(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                 NPT_HttpResponse& response, const NPT_String& file_path);
    // Object id to path: "0" is the file root, "0/a/b" is file root + "/a/b";
    // an id not beginning with "0" is appended whole. NPT_ERROR_INVALID_PARAMETERS without an id.
    virtual NPT_Result GetFilePath(const char* object_id, NPT_String& file_path);
    // Whether a file is published; the default accepts every file.
    virtual bool ProcessFile(const NPT_String& file_path, const char* filter = nullptr);
    // A new item (file) or container (folder) for a path below the file root
    // (a directory on disk), or null when it names nothing or resolves outside
    // the root (children that do are not counted). Items get one resource for the
    // first device address, one per address with `allip`, the request's own
    // local address first; the caller owns the object.
    virtual PLT_MediaObject* BuildFromFilePath(const NPT_String& file_path, const NPT_HttpRequestContext& context,
                                               bool with_count = true, bool keep_extension_in_title = false,
                                               bool allip = false);

    // The percent-encoding of resource paths (RESOURCE_CHARS_TO_ENCODE, upper-case hex).
    static NPT_String EncodeResourcePath(const char* path);
    static void EncodeResourcePathTo(std::string& out, const char* path);
    // True for a relative path whose components ("/" or "\" separated) are
    // neither empty, "." nor "..", and which holds no NUL byte.
    static bool IsSafeRelativePath(const NPT_String& path);
    // True when `path`, with every symbolic link resolved, is `root` or lies
    // below it (the root's own links resolved too). A link inside a served
    // folder whose target stays inside is followed; one pointing elsewhere
    // (to /etc, say) would expose what was never shared.
    static bool ResolvesInside(const NPT_String& root, const NPT_String& path);
    // Id and parent id of a path below the file root ("$" -> "0" / "-1").
    static NPT_String GetObjectId(const NPT_String& file_root, const NPT_String& file_path);
    static NPT_String GetParentId(const NPT_String& file_root, const NPT_String& file_path);

    const NPT_String& GetUrlRoot() const { return m_UrlRoot; }
    const NPT_String& GetFileRoot() const { return m_FileRoot; }

protected:
    // Resources for `relative_path`, one per address of `addresses` with
    // `allip`, else for the first; album art after the last when `album_art`.
    // `info`, when given, is the protocol information the caller already found
    // for a name with `relative_path`'s extension; else it is worked out here.
    void AddResources(PLT_MediaObject& object, const NPT_List<NPT_IpAddress>& addresses, NPT_UInt16 port,
                      const NPT_String& relative_path, const NPT_HttpRequestContext* context, bool allip,
                      bool album_art, const PLT_ProtocolInfo* info = nullptr);
    NPT_String m_UrlRoot;
    NPT_String m_FileRoot;

private:
    // BuildResourceUri of `ip`, `port` and an empty path, remembered on this thread.
    const std::string& ResourceUriPrefix(const NPT_IpAddress& ip, NPT_UInt16 port);
};
