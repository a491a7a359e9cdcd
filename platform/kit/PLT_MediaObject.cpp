/*
 * Maps MIME types to UPnP classes, picks the resource a sink accepts and looks up list objects by
 * id. A filename is first turned into a MIME type, so both class functions share one mapping.
 */
#include "platform/kit/PLT_MediaObject.h"

#include "platform/kit/PLT_MediaObjectList.h"
#include "platform/kit/PLT_MimeType.h"

#include <cstring>
#include <strings.h>

std::string PLT_MediaObject::GetUPnPClass(std::string_view filename, const NPT_HttpRequestContext* context)
{
    return GetUPnPClassFromMimeType(PLT_MimeType::GetMimeType(filename, context));
}

std::string PLT_MediaObject::GetUPnPClassFromMimeType(std::string_view mime)
{
    auto starts = [&](const char* prefix) {
        size_t n = strlen(prefix);
        // The view need not end in a null, so the length test comes first and keeps strncasecmp
        // inside it. It also demands a subtype: "audio/" alone yields "object.item".
        return mime.size() > n && strncasecmp(mime.data(), prefix, n) == 0;
    };
    if (starts("audio/")) return "object.item.audioItem.musicTrack";
    if (starts("video/")) return "object.item.videoItem";
    if (starts("image/")) return "object.item.imageItem.photo";
    return "object.item";
}

NPT_Result PLT_MediaObject::FindBestResource(std::string_view sink_protocol_info, NPT_Cardinal& resource_index) const
{
    if (m_Resources.empty()) return NPT_ERROR_NO_SUCH_ITEM;
    auto sinks = PLT_ProtocolInfo::ParseList(sink_protocol_info);
    if (sinks.empty()) {
        resource_index = 0;
        return NPT_SUCCESS;
    }
    // The object's order outranks the sink's: with resources A, B and sinks B, A, index 0 wins.
    for (NPT_Cardinal i = 0; i < m_Resources.size(); ++i) {
        for (const auto& sink : sinks) {
            if (m_Resources[i].m_ProtocolInfo.Match(sink)) {
                resource_index = i;
                return NPT_SUCCESS;
            }
        }
    }
    return NPT_ERROR_NO_SUCH_ITEM;
}

PLT_MediaObject* PLT_MediaObjectList::FindById(std::string_view id) const
{
    // Equal lengths are required first, or "1" would match "10" on its first character.
    for (const auto& o : m_Objects)
        if (o->m_ObjectID.size() == id.size() && strncasecmp(o->m_ObjectID.data(), id.data(), id.size()) == 0)
            return o.get();
    return nullptr;
}
