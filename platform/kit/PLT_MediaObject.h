#pragma once
// Media objects of a content directory as DIDL-Lite describes them: the
// object's fields, its people, album arts and resources. An object is owned
// by one thread at a time (a builder, then the list or caller it is given to).
#include "platform/kit/NPT_Results.h"
#include "platform/kit/NPT_Types.h"
#include "platform/kit/PLT_ProtocolInfo.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NPT_HttpRequestContext;

// A person named by the object ("upnp:artist", "upnp:actor", "upnp:author")
// with an optional role attribute ("Performer", "AlbumArtist", "Composer").
struct PLT_PersonRole {
    std::string name;
    std::string role;
};

// "upnp:albumArtURI" with its "dlna:profileID" ("JPEG_SM", "PNG_SM"; may be empty).
struct PLT_AlbumArtInfo {
    std::string uri;
    std::string dlna_profile;
};

// One "res" element. Optional numbers are written only when set.
struct PLT_MediaItemResource {
    static constexpr uint32_t kUnsetDuration = UINT32_MAX;
    static constexpr uint64_t kUnsetSize = UINT64_MAX;

    std::string m_Uri;
    PLT_ProtocolInfo m_ProtocolInfo;
    uint32_t m_Duration = kUnsetDuration;  // whole seconds
    uint64_t m_Size = kUnsetSize;          // bytes
    std::string m_Resolution;              // "<width>x<height>"

    bool HasDuration() const { return m_Duration != kUnsetDuration; }
    bool HasSize() const { return m_Size != kUnsetSize; }
};

class PLT_MediaObject {
public:
    virtual ~PLT_MediaObject() = default;

    virtual bool IsContainer() const = 0;

    // The class of a file by its MIME type: audio "object.item.audioItem.musicTrack",
    // video "object.item.videoItem", image "object.item.imageItem.photo",
    // anything else "object.item".
    static std::string GetUPnPClass(std::string_view filename, const NPT_HttpRequestContext* context = nullptr);
    static std::string GetUPnPClassFromMimeType(std::string_view mime_type);

    // The resource a sink can play: the first resource, in order, whose
    // protocol information matches an entry of the sink's protocol list (the
    // comma-separated "SinkProtocolInfo"). An empty sink list accepts the first
    // resource. NPT_ERROR_NO_SUCH_ITEM when the object has no resource or none matches.
    NPT_Result FindBestResource(std::string_view sink_protocol_info, NPT_Cardinal& resource_index) const;

    std::string m_ObjectID;
    std::string m_ParentID;
    std::string m_Title;
    std::string m_ObjectClass;  // "upnp:class", e.g. "object.item.videoItem"
    bool m_Restricted = true;
    std::string m_Creator;      // "dc:creator"
    std::string m_Date;         // "dc:date", as written or read
    std::vector<PLT_PersonRole> m_Artists;
    std::vector<PLT_PersonRole> m_Actors;
    std::vector<PLT_PersonRole> m_Authors;
    std::string m_Album;
    std::vector<std::string> m_Genres;
    std::vector<PLT_AlbumArtInfo> m_AlbumArts;
    uint32_t m_OriginalTrackNumber = 0;  // written when not 0
    std::vector<PLT_MediaItemResource> m_Resources;

    // The object's own complete DIDL-Lite document, as push builders make it
    // and as PLT_Didl::FromDidl keeps it for each object it parses (so objects
    // from a browse carry theirs too).
    std::string m_Didl;

protected:
    PLT_MediaObject() = default;
};
