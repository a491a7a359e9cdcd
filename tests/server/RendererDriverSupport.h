#pragma once
// The controlling side of the two-host renderer tests: our control point
// finds the renderer with a given UUID and selects it, and the movie item
// that it pushes.
#include <functional>
#include <string>

#include "cast/PLT_MediaCtrlPoint.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_MediaItem.h"

namespace rendererdriver {

inline bool Wait(const std::function<bool()>& done, double seconds) {
    return lv::RunLoop::main().runUntil(done, lv::seconds(seconds));
}

// Searches (again when it is not heard of) until the renderer is listed, and selects it.
inline bool SelectRenderer(PLT_MediaCtrlPoint& cp, const std::string& uuid) {
    cp.Discover();
    auto index = [&] {
        lv::Array list = cp.getMediaRenderList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]["uuid"].asString() == uuid) return static_cast<int>(i);
        return -1;
    };
    for (int i = 0; i < 10 && index() < 0; ++i) {
        if (Wait([&] { return index() >= 0; }, 3)) break;
        cp.DiscoverOnce();
    }
    if (index() < 0) return false;
    cp.HandleCmd_setmr(index());
    return cp.hasMediaRenderer();
}

// A movie of `title` at `url` (video/mp4), with its DIDL-Lite.
inline PLT_MediaItem MovieItem(const std::string& title, const std::string& url) {
    PLT_MediaItem item;
    item.m_ObjectID = "clip";
    item.m_ParentID = "0";
    item.m_Title = title;
    item.m_ObjectClass = "object.item.videoItem.movie";
    PLT_MediaItemResource res;
    res.m_Uri = url;
    res.m_ProtocolInfo = PLT_ProtocolInfo("http-get:*:video/mp4:*");
    item.m_Resources.push_back(res);
    item.m_Didl = PLT_Didl::BuildDidl(item);
    return item;
}

} // namespace rendererdriver
