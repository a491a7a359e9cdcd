#include "platform/kit/PLT_FileMediaServerDelegate.h"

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

bool PLT_FileMediaServerDelegate::IsSafeRelativePath(const NPT_String& path)
{
    if (path.IsEmpty()) return false;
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

NPT_String PLT_FileMediaServerDelegate::GetObjectId(const NPT_String& file_root, const NPT_String& file_path)
{
    if (file_path.Compare(file_root, true) == 0) return "0";
    if (file_path.StartsWith(file_root)) return "0" + file_path.SubString(file_root.GetLength());
    return "0" + file_path;
}

NPT_String PLT_FileMediaServerDelegate::GetParentId(const NPT_String& file_root, const NPT_String& file_path)
{
    if (file_path.Compare(file_root, true) == 0) return "-1";
    NPT_String id = GetObjectId(file_root, file_path);
    int slash = id.ReverseFind('/');
    if (slash <= 0) return "0";
    return id.Left(slash);
}

NPT_Result PLT_FileMediaServerDelegate::GetFilePath(const char* object_id, NPT_String& file_path)
{
    if (!object_id) return NPT_ERROR_INVALID_PARAMETERS;
    NPT_String id(object_id);
    file_path = m_FileRoot;
    if (id.StartsWith("0")) file_path += id.SubString(1);
    else file_path += id;
    return NPT_SUCCESS;
}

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
    path += "%/";
    path += file_path ? file_path : "";
    uri.SetPath(EncodeResourcePath(path));
    // The port is written even when it is 80.
    return uri.ToStringWithDefaultPort(0, false);
}

NPT_Result PLT_FileMediaServerDelegate::ExtractResourcePath(const NPT_HttpUrl& url, NPT_String& file_path)
{
    const NPT_String& path = url.GetPath();  // as the client sent it
    if (!path.StartsWith(m_UrlRoot)) return NPT_ERROR_NO_SUCH_ITEM;
    NPT_String rest = path.SubString(m_UrlRoot.GetLength());
    NPT_String relative;
    if (rest.StartsWith("%/")) {
        relative = rest.SubString(2);  // the client decoded our URI already
    } else if (rest.StartsWith("%25/")) {
        relative = NPT_Uri::PercentDecode(rest.SubString(4));
    } else {
        relative = NPT_Uri::PercentDecode(rest);
    }
    if (!IsSafeRelativePath(relative)) return NPT_ERROR_NO_SUCH_ITEM;
    file_path = m_FileRoot + "/" + relative;
    return NPT_SUCCESS;
}
