#pragma once
// The application's own DLNA media server: one kit media-connect device with
// the application's name and model strings, and the delegate through which it
// answers the content directory and serves resources. The media manager makes
// one, adds it to the UPnP engine and asks it for the objects it pushes.
//
// Threads: construction and the push entry points run on the main thread;
// the device's requests reach the delegate on the kit's HTTP threads.
#include <memory>
#include <string>

#include "platform/foundation/Dictionary.h"
#include "platform/kit/PLT_MediaConnect.h"
#include "platform/kit/PLT_MediaObject.h"
#include "platform/kit/PLT_MediaServerObject.h"
#include "platform/media/MPMediaItem.h"
#include "platform/media/PHAsset.h"
#include "server/LVMediaServerDelegate.h"

class LVMediaServer : public PLT_MediaServerObject {
public:
    static constexpr NPT_UInt16 kPort = 1314;

    // The device (not announced yet) and its delegate, with `file_root` ("$")
    // as the root of every server path.
    explicit LVMediaServer(const char* file_root);
    // Releases the device first, so no HTTP thread can reach the delegate
    // once it is deleted.
    ~LVMediaServer() override;
    LVMediaServer(const LVMediaServer&) = delete;
    LVMediaServer& operator=(const LVMediaServer&) = delete;

    const std::string& serverName() const { return serverName_; }
    const std::string& serverUUID() const { return serverUUID_; }

    // Push entry points: a new media object for the record, or null when
    // nothing can be pushed. Each reads the port the device really listens on first.
    std::unique_ptr<PLT_MediaObject> GetAssetMediaObject(const lv::PHAsset& asset);
    std::unique_ptr<PLT_MediaObject> GetMusicMediaObject(const lv::MPMediaItem& song);
    std::unique_ptr<PLT_MediaObject> GetPlaylistMediaObject(const lv::MPMediaPlaylist& playlist);
    std::unique_ptr<PLT_MediaObject> GetFileMediaObject(const lv::Dictionary& castFileItem);
    std::unique_ptr<PLT_MediaObject> GetOnlineMediaObject(const lv::Dictionary& webMediaItem);
    std::unique_ptr<PLT_MediaObject> GetProxyMediaObject(const lv::Dictionary& webMediaItem);
    std::unique_ptr<PLT_MediaObject> GetHLSMediaObject(const lv::Dictionary& webMediaItem);

    LVMediaServerDelegate& mediaDelegate() { return *_delegate; }
    PLT_MediaConnect& connect() { return *_connect; }

private:
    void StorePort();

    PLT_MediaConnect* _connect = nullptr;  // lives as long as the device reference
    std::unique_ptr<LVMediaServerDelegate> _delegate;
    std::string serverName_;
    std::string serverUUID_;
};
