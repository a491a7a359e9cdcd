#pragma once
// Names of the notifications posted on the default notification centre. The
// payload is the notification's object; comments give the posting thread and
// the object.
namespace lv::NotificationName {

inline constexpr char ServiceStart[] = "ServiceStart";                  // main; nil
inline constexpr char RendererChanged[] = "RendererChanged";            // main; {"oldRenderer", "newRenderer"}, each optional
inline constexpr char mediaServerAdded[] = "mediaServerAdded";          // kit thread; friendly name
inline constexpr char mediaServerRemoved[] = "mediaServerRemoved";      // kit thread; friendly name
inline constexpr char mediaServerChanged[] = "mediaServerChanged";      // main; selected server's name, nil when none
inline constexpr char mediaRendererAdded[] = "mediaRendererAdded";      // kit thread; friendly name
inline constexpr char mediaRendererRemoved[] = "mediaRendererRemoved";  // kit thread; friendly name
inline constexpr char transportStateChanged[] = "transportStateChanged";  // kit thread; TransportStateCode number
inline constexpr char didGetPosition[] = "didGetPosition";              // kit thread; TransportPosition
inline constexpr char didGetVolume[] = "didGetVolume";                  // kit thread; volume number
inline constexpr char didGetMediaInfo[] = "didGetMediaInfo";            // kit thread; TransportMediaInfo
inline constexpr char AppTimeOut[] = "AppTimeOut";                      // main; nil
inline constexpr char tryEnterForeground[] = "tryEnterForeground";      // watch bridge; "resetNow" or "resetLater"
inline constexpr char AssetLoaded[] = "AssetLoaded";                    // loading queue; nil
inline constexpr char UploadingStarted[] = "UploadingStarted";          // server connection queue; file name
inline constexpr char UploadingProgress[] = "UploadingProgress";        // server connection queue; fraction received
inline constexpr char UploadingFinished[] = "UploadingFinished";        // server connection queue; stored file's path
inline constexpr char HttpTextReceived[] = "HttpTextReceived";          // server connection queue; received text
inline constexpr char FileUploadFinished[] = "FileUploadFinished";      // main; nil

} // namespace lv::NotificationName
