#pragma once
// What the built-in renderer hands to whoever plays what other controllers
// push to this machine (the home screen, or the full-screen player while it
// is shown). Every call arrives on the main run loop, in the order the
// controller's actions came in, usually after the controller already has its
// answer.
#include <cstdint>
#include <string>

#include "platform/foundation/Dictionary.h"

class LVMediaRendererDelegate {
public:
    virtual ~LVMediaRendererDelegate() = default;

    virtual void OnGetCurrentConnectionInfo() = 0;
    virtual void OnNext() = 0;
    virtual void OnPause() = 0;
    virtual void OnPlay() = 0;
    virtual void OnPrevious() = 0;
    // Target position in whole milliseconds.
    virtual void OnSeek(std::int64_t milliseconds) = 0;
    virtual void OnStop() = 0;
    virtual void OnSetAVTransportURI(const std::string& uri) = 0;
    virtual void OnSetPlayMode() = 0;
    virtual void OnSetMute(bool mute) = 0;
    // 0.0 to 1.0 for the controller's 0 to 100.
    virtual void OnSetVolume(float volume) = 0;
    virtual void OnSetVolumeDB() = 0;
    virtual void OnGetVolumeDBRange() = 0;
    // RendererMediaItem: "title", "url", and when present "thumb_url",
    // "author", "date". Followed by OnSetAVTransportURI.
    virtual void OnOpenPhoto(const lv::Dictionary& item) = 0;
    virtual void OnOpenVideo(const lv::Dictionary& item) = 0;
    virtual void OnOpenMusic(const lv::Dictionary& item) = 0;
};
