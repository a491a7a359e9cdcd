#pragma once
// Field values that the pushed objects and the browse objects of the built-in
// media server write alike: dates, durations, song sizes, the device's name
// and the people of an object. Callable from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"
#include "platform/graphics/Geometry.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/kit/PLT_MediaObject.h"
#include "platform/media/MPMediaItem.h"
#include "platform/media/PHAsset.h"

class NPT_HttpRequestContext;

namespace lv {

class MediaObjectFields {
public:
    // "2024-05-01T14:30:00Z" showing the local clock time: the time zone's
    // current offset from GMT is added before the instant is written as UTC.
    static std::string didlDate(Date date);
    static std::string didlDateNow();

    // Whole seconds of a duration, truncated; none for 0, negative, NaN or
    // infinite values (values beyond the kit's range are capped).
    static std::optional<std::uint32_t> wholeSeconds(double seconds);

    // The bytes a song is served with when the library knows them; before
    // its export exists, the size of its source file (an upper bound of
    // what is served); for a song without a file, the estimate of 20,480
    // bytes per second of playback.
    // With `readMedia` false (the push builders, on the main thread) nothing
    // is read that takes long: an MP3 whose frames were never counted is
    // announced at its file's size and counted on a worker for next time.
    static std::uint64_t songSize(const MPMediaItem& song, bool readMedia = true);
    static std::uint64_t estimatedSongSize(double seconds);

    // Whether the documents photo `file` goes out resized for "PhotoSizeType"
    // `photo_size`: a JPEG or PNG larger than the setting's box. A photo that
    // fits is never enlarged; it goes out as its own file.
    // `served`, when given, gets the pixel size it goes out with (0 x 0 when
    // the file's header tells none).
    static bool documentPhotoIsResized(const std::string& file, long long photo_size, CGSize* served = nullptr);
    // The same from what is known of the photo: its pixel size, when its
    // header told it (`known`).
    static bool documentPhotoIsResized(const std::string& file, bool known, int width, int height,
                                       long long photo_size, CGSize* served = nullptr);
    // The pixel size a picture's header tells; false when it tells none.
    static bool photoPixelSize(const std::string& file, int& width, int& height);

    // The "DeviceName" setting: the name this device shows on the network.
    static std::string deviceName();
    // "M3U <localized Playlists> (<device name>)".
    static std::string playlistCreator();

    // A new item titled `title` of the class the kit gives `path`'s file name
    // (for the requesting device when `context` is given); null for an empty
    // title or a name the kit has no valid protocol information for. The
    // protocol information found for `path` goes to `info` when given.
    static std::unique_ptr<PLT_MediaItem> newItem(const std::string& title, const std::string& path,
                                                  const NPT_HttpRequestContext* context,
                                                  PLT_ProtocolInfo* info = nullptr);
    // A photo-library item's resource: size (not for a photo that is served
    // drawn anew), duration (not for images) and resolution.
    static PLT_MediaItemResource assetResource(const PHAsset& asset);
    // The type identifier of a photo asset's picture ("public.jpeg" ...), or empty.
    static std::string photoTypeIdentifier(const PHAsset& asset);
    // Whether a photo asset goes out as its stored bytes at this "PhotoSizeType"
    // (else it is drawn anew, at a size only known once made).
    static bool photoAssetIsServedAsStored(const PHAsset& asset, long long photo_size);
    // The pixel size a photo asset goes out with under the current settings.
    static CGSize servedPhotoSize(const PHAsset& asset);
    // A JPEG's protocol information naming the profile of the pixel size it
    // is served with (none for a picture too large for any); any other
    // protocol information as it is.
    static PLT_ProtocolInfo withJpegProfile(const PLT_ProtocolInfo& info, CGSize served);
    // `info` with the DLNA profile `profile` named first; `info` itself when
    // the profile is empty or one is named already.
    static PLT_ProtocolInfo withDlnaProfile(const PLT_ProtocolInfo& info, const std::string& profile);

    // Adds (name, role) to the object's artists, actors and/or authors.
    enum People : unsigned { Artists = 1, Actors = 2, Authors = 4 };
    static void addPerson(PLT_MediaObject& object, std::string_view name, std::string_view role, unsigned lists);
};

} // namespace lv
