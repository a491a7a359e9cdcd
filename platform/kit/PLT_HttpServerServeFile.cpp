// Serving a file from disk: conditional requests, one byte range and the
// DLNA headers a renderer asks for.
#include <algorithm>
#include <string_view>

#include "platform/kit/NPT_File.h"
#include "platform/kit/NPT_FileInputStream.h"
#include "platform/kit/NPT_HttpFileRequestHandler.h"
#include "platform/kit/NPT_Time.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_MimeType.h"
#include "platform/kit/PLT_UPnPMessageHelper.h"

#include "platform/foundation/Log.h"

namespace {

constexpr const char* kTag = "kit.http";

// "." and ".." components (with "/" or "\" as separators) could reach outside
// the folder a caller mapped the request into.
bool HasDotComponent(const NPT_String& path)
{
    std::string_view rest = path.view();
    for (;;) {
        auto sep = rest.find_first_of("/\\");
        auto component = rest.substr(0, sep);
        if (component == std::string_view(".") || component == std::string_view("..")) return true;
        if (sep == std::string_view::npos) return false;
        rest.remove_prefix(sep + 1);
    }
}

// An HTTP date of `seconds`, formatted once per second and thread: a
// connection's requests mostly fall in one second and name one file's date.
struct DateText {
    bool made = false;
    NPT_Int64 seconds = 0;
    NPT_String text;

    const NPT_String& Of(NPT_Int64 s)
    {
        if (!made || s != seconds) {
            text = NPT_DateTime(NPT_TimeStamp::FromSeconds(s)).ToString(NPT_DateTime::FORMAT_RFC_1123);
            seconds = s;
            made = true;
        }
        return text;
    }
};
thread_local DateText t_now;
thread_local DateText t_modified;

} // namespace

NPT_Result PLT_HttpServer::ServeFile(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                     NPT_HttpResponse& response, NPT_String file_path,
                                     std::string_view dlna_profile)
{
    if (file_path.IsEmpty() || file_path.std().find('\0') != std::string::npos || HasDotComponent(file_path)) {
        lv::Log::warning(kTag, "file path refused: %.200s", file_path.GetChars());
        return NPT_ERROR_NO_SUCH_ITEM;
    }
    // Opened first and looked at once: what is described is what is sent.
    NPT_FileInfo info;
    NPT_InputStreamReference stream;
    NPT_Result result = NPT_File::OpenRegularFile(file_path, stream, info);
    if (NPT_FAILED(result)) return result;
    return ServeOpenedFile(request, context, response, file_path, std::move(stream), info, dlna_profile);
}

NPT_Result PLT_HttpServer::ServeOpenedFile(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                           NPT_HttpResponse& response, const NPT_String& file_path,
                                           NPT_InputStreamReference stream, const NPT_FileInfo& info,
                                           std::string_view dlna_profile)
{
    NPT_Result result;
    const NPT_HttpHeaders& headers = request.GetHeaders();
    const NPT_String* range = headers.GetHeaderValue(NPT_HTTP_HEADER_RANGE);
    // HTTP dates carry whole seconds.
    NPT_Int64 modified = info.m_ModificationTime.ToSeconds();
    NPT_TimeStamp since;
    if (!range && NPT_SUCCEEDED(PLT_UPnPMessageHelper::GetIfModifiedSince(request, since)) &&
        since.ToSeconds() >= modified) {
        lv::Log::debug(kTag, "Returning 304 for %s", request.GetUrl().GetPath().GetChars());
        response.SetStatus(304, "Not Modified");
        response.SetProtocol(NPT_HTTP_PROTOCOL_1_1);
        return NPT_SUCCESS;
    }

    response.GetHeaders().SetHeader(NPT_HTTP_HEADER_LAST_MODIFIED, t_modified.Of(modified));
    response.GetHeaders().SetHeader("Cache-Control", "max-age=0,must-revalidate");
    NPT_TimeStamp now;
    NPT_System::GetCurrentTimeStamp(now);
    response.GetHeaders().SetHeader(NPT_HTTP_HEADER_DATE, t_now.Of(now.ToSeconds()));

    std::string mime = PLT_MimeType::GetMimeType(file_path.view(), &context);
    response.GetEntity()->SetContentType(mime.c_str());
    result = NPT_HttpFileRequestHandler::SetupResponseBody(response, stream, range ? range->GetChars() : nullptr);
    if (NPT_FAILED(result)) return result;

    response.GetHeaders().SetHeader(NPT_HTTP_HEADER_ACCEPT_RANGES, "bytes", false);
    SetupDlnaHeaders(request, context, response, mime, dlna_profile);
    return NPT_SUCCESS;
}

void PLT_HttpServer::SetupDlnaHeaders(const NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                      NPT_HttpResponse& response, const std::string& mime,
                                      std::string_view dlna_profile)
{
    const NPT_HttpHeaders& headers = request.GetHeaders();
    if (headers.GetHeader("getcontentFeatures.dlna.org")) {
        std::string dlna = PLT_MimeType::GetDlnaExtension(mime, &context);
        if (!dlna_profile.empty()) {
            // The caller read the profile from the file: it replaces the one the type's table names.
            std::string rest;
            for (std::size_t at = 0; dlna != "*" && at <= dlna.size();) {
                std::size_t end = std::min(dlna.find(';', at), dlna.size());
                std::string_view field = std::string_view(dlna).substr(at, end - at);
                if (!field.empty() && !field.starts_with("DLNA.ORG_PN=")) (rest += ";") += field;
                at = end + 1;
            }
            dlna = "DLNA.ORG_PN=" + std::string(dlna_profile) + rest;
        }
        if (!dlna.empty() && dlna != "*")
            response.GetHeaders().SetHeader("ContentFeatures.DLNA.ORG", dlna.c_str(), false);
    }
    const NPT_String* mode = headers.GetHeaderValue("transferMode.dlna.org");
    response.GetHeaders().SetHeader("TransferMode.DLNA.ORG", mode ? mode->GetChars() : "Streaming", false);
    if (headers.GetHeader("TimeSeekRange.dlna.org")) {
        // A body without a time index cannot be entered at a time.
        response.SetStatus(406, "Not Acceptable");
        response.GetEntity()->Clear();
    }
}
