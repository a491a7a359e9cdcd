#include "platform/kit/NPT_HttpFileRequestHandler.h"

#include "platform/kit/NPT_Http.h"

NPT_Result NPT_HttpFileRequestHandler::SetupResponseBody(NPT_HttpResponse& response, NPT_InputStreamReference& stream,
                                                         const char* range_value)
{
    if (stream.IsNull()) return NPT_ERROR_INVALID_PARAMETERS;
    NPT_HttpEntity* entity = response.GetEntity();
    NPT_LargeSize size = 0;
    bool known = NPT_SUCCEEDED(stream->GetSize(size)) && size != 0 && size != UINT64_MAX;

    if (!range_value || !*range_value || !known) {
        // Without a range, or over a stream whose end nobody knows (a range
        // needs the total for Content-Range), the body is the whole stream.
        entity->SetInputStream(stream);
        if (!known) entity->SetContentLength(NPT_HttpEntity::UNKNOWN_LENGTH);
        return NPT_SUCCESS;
    }

    NPT_Position first = 0, last = 0;
    switch (ParseRange(range_value, size, first, last)) {
    case RANGE_MALFORMED:
        response.SetStatus(400, "Bad Request");
        entity->Clear();
        return NPT_SUCCESS;
    case RANGE_UNSATISFIABLE:
        response.SetStatus(416, "Requested Range Not Satisfiable");
        response.GetHeaders().SetHeader(NPT_HTTP_HEADER_CONTENT_RANGE,
                                        NPT_String::Format("bytes */%llu", (unsigned long long)size));
        entity->Clear();
        return NPT_SUCCESS;
    case RANGE_OK:
        break;
    }
    NPT_Result result = stream->Seek(first);
    if (NPT_FAILED(result)) return result;
    response.SetStatus(206, "Partial Content");
    response.GetHeaders().SetHeader(NPT_HTTP_HEADER_CONTENT_RANGE,
                                    NPT_String::Format("bytes %llu-%llu/%llu", (unsigned long long)first,
                                                       (unsigned long long)last, (unsigned long long)size));
    entity->SetInputStream(stream);
    entity->SetContentLength(last - first + 1);
    return NPT_SUCCESS;
}
