/*
 * Keeps the header list and the body of an HTTP message. Header searches walk the list in order
 * and ignore case, and the setters build on that search. A body is either a stream or bytes in
 * memory: setting one form drops the other and sets the length anew, and a later SetContentLength
 * can override it.
 */
#include "platform/kit/NPT_Http.h"

#include "platform/kit/NPT_MemoryStream.h"

NPT_HttpHeader* NPT_HttpHeaders::GetHeader(const char* name) {
    return headers_.Find([&](const NPT_HttpHeader& h) { return h.GetName().Compare(name, true) == 0; });
}

const NPT_HttpHeader* NPT_HttpHeaders::GetHeader(const char* name) const {
    // The cast only reuses the search above, which changes nothing.
    return const_cast<NPT_HttpHeaders*>(this)->GetHeader(name);
}

const NPT_String* NPT_HttpHeaders::GetHeaderValue(const char* name) const {
    const NPT_HttpHeader* h = GetHeader(name);
    return h ? &h->GetValue() : nullptr;
}

NPT_Result NPT_HttpHeaders::SetHeader(const char* name, const char* value, bool replace) {
    if (!name || !*name || !value) return NPT_ERROR_INVALID_PARAMETERS;
    NPT_HttpHeader* h = GetHeader(name);
    if (!h) return AddHeader(name, value);
    // With replace off, an existing header keeps its value and the call still succeeds, which
    // suits filling in defaults.
    if (!replace) return NPT_SUCCESS;
    h->SetValue(value);
    // The first match holds the new value and stays in place; later ones go. With "Range" and
    // "range" in the list, the second is erased. Erase returns the next element, so the loop does
    // not advance after it.
    bool first = true;
    for (auto it = headers_.begin(); it != headers_.end();) {
        if (it->GetName().Compare(name, true) == 0) {
            if (first) {
                first = false;
                ++it;
                continue;
            }
            it = headers_.Erase(it);
        } else {
            ++it;
        }
    }
    return NPT_SUCCESS;
}

NPT_Result NPT_HttpHeaders::AddHeader(const char* name, const char* value) {
    if (!name || !*name || !value) return NPT_ERROR_INVALID_PARAMETERS;
    headers_.Add(NPT_HttpHeader(name, value));
    return NPT_SUCCESS;
}

NPT_Result NPT_HttpHeaders::RemoveHeader(const char* name) {
    bool found = false;
    for (auto it = headers_.begin(); it != headers_.end();) {
        if (it->GetName().Compare(name, true) == 0) {
            it = headers_.Erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    return found ? NPT_SUCCESS : NPT_ERROR_NO_SUCH_ITEM;
}

NPT_Result NPT_HttpEntity::SetInputStream(const NPT_InputStreamReference& stream) {
    stream_ = stream;
    body_ = "";
    hasBody_ = false;
    NPT_LargeSize size = 0;
    // A stream that fails to tell its size or reports 0 counts as unknown length, so an empty file
    // does too. No stream at all is a known length of 0.
    if (stream_.IsNull() || NPT_FAILED(stream_->GetSize(size)) || size == 0) size = UNKNOWN_LENGTH;
    length_ = stream_.IsNull() ? 0 : size;
    return NPT_SUCCESS;
}

NPT_Result NPT_HttpEntity::SetInputStream(const NPT_String& data) {
    stream_.Clear();
    body_ = data;
    hasBody_ = true;
    length_ = data.GetLength();
    return NPT_SUCCESS;
}

NPT_Result NPT_HttpEntity::SetInputStream(NPT_String&& data) {
    stream_.Clear();
    // Taken before the move, after which data's content can no longer be relied on.
    length_ = data.GetLength();
    body_ = std::move(data);
    hasBody_ = true;
    return NPT_SUCCESS;
}

NPT_String NPT_HttpEntity::TakeBody() {
    NPT_String out = std::move(body_);
    // Gives the moved-from string a definite empty value. length_ is left alone, so the length can
    // still be announced after the bytes are taken.
    body_ = "";
    hasBody_ = false;
    return out;
}

NPT_Result NPT_HttpEntity::SetInputStream(const void* data, NPT_Size size) {
    // The temporary string selects the moving overload above.
    return SetInputStream(NPT_String(static_cast<const char*>(data), size));
}

NPT_Result NPT_HttpEntity::Clear() {
    stream_.Clear();
    body_ = "";
    hasBody_ = false;
    // Zero means a body known to be empty, not one of unknown length. The content type is kept.
    length_ = 0;
    return NPT_SUCCESS;
}

const char* NPT_HttpResponse::GetStandardReasonPhrase(NPT_HttpStatusCode status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // An unlisted code gives an empty phrase rather than null, so SetStatus can store the result
    // directly.
    default: return "";
    }
}
