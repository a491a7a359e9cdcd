#pragma once
// Publishing a service on the local network through the Avahi daemon (over
// the system D-Bus). Without a daemon publishing fails: that is logged and
// the caller goes on. A name taken by another service is replaced by
// Avahi's alternative ("name #2").
//
// Threads: publish and the destructor belong to one owner thread; Avahi's
// callbacks run on its own poll thread.
#include <cstdint>
#include <string>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;

class HTTPBonjour {
public:
    HTTPBonjour() = default;
    ~HTTPBonjour();
    HTTPBonjour(const HTTPBonjour&) = delete;
    HTTPBonjour& operator=(const HTTPBonjour&) = delete;

    // `type` like "_http._tcp." (a trailing dot is dropped); an empty `name`
    // stands for the host name Avahi announces. False when no client could
    // be made (no daemon).
    bool publish(const std::string& type, const std::string& name, std::uint16_t port);

private:
    static void clientCallback(AvahiClient* client, int state, void* self);
    static void groupCallback(AvahiEntryGroup* group, int state, void* self);
    void createService(AvahiClient* client);

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    std::string type_;
    std::string name_;
    std::uint16_t port_ = 0;
};
