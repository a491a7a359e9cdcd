#pragma once
// The UUID a device of this application announces, made once and kept in the
// user defaults under `key`: a restart, a crash or a restart of the stack
// shows control points the same device (UPnP asks for a UDN that survives
// restarts), and a new "DeviceName" keeps it.
//
// Threads: the main thread (where the devices are made).
#include <string>

namespace lv {

class DeviceIdentity {
public:
    static std::string uuid(const char* key);
};

} // namespace lv
