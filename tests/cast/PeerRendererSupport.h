#pragma once
// A gmediarender on the other host of the two-host test LAN, and picking it
// in the media manager's list as a user would.
#include <string>
#include <vector>

#include "cast/LVMediaManager.h"
#include "platform/foundation/RunLoop.h"
#include "tests/platform/kit/KitTestSupport.h"

namespace peertest {

// The command line of gmediarender `name` with `uuid`, run in the other
// host's network namespace and answering on `port`.
inline std::vector<std::string> PeerRendererArgv(const std::string& name, const std::string& uuid,
                                                 const std::string& port) {
    std::vector<std::string> argv =
        kittest::gmediarender(name, uuid, kittest::env("LUMIVO_LAN_PEER_IFACE", "veth1"));
    argv.insert(argv.begin(), {"nsenter", "-t", kittest::env("LUMIVO_LAN_PEER_PID", ""), "-n"});
    argv.insert(argv.end(), {"-p", port});
    return argv;
}

// The renderer `uuid`'s index in the manager's list once it is there,
// searched for again every 3 s (its announcements may have gone out before
// the control point listened); -1 when it never came within the tests'
// patience.
inline int FindRenderer(LVMediaManager& m, const std::string& uuid) {
    auto index = [&] {
        lv::Array list = m.getMediaRenderList();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]["uuid"].asString() == uuid) return static_cast<int>(i);
        return -1;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kittest::kPatience);
    while (std::chrono::steady_clock::now() < end) {
        if (lv::RunLoop::main().runUntil([&] { return index() >= 0; }, lv::seconds(3))) return index();
        m.DiscoverOnce();
    }
    return -1;
}

} // namespace peertest
