/*
 * Announces one service through Avahi, driven by the daemon's state callbacks. publish stores
 * type, name and port before it makes the client, because the client callback can reach
 * createService from inside avahi_client_new. A running client leads to createService, which fills
 * the entry group and commits it; a name collision picks an alternative name and goes through
 * createService again. Once the poll thread runs, name_ and group_ are changed by callbacks on
 * that thread until the destructor stops it.
 */
#include "platform/webserver/HTTPBonjour.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include "platform/foundation/Log.h"

namespace {
constexpr const char* kTag = "Bonjour";
}

HTTPBonjour::~HTTPBonjour() {
    // With the thread stopped first, no callback can run while the client is being freed. The poll
    // object goes last because the client's watches and timeouts are registered with it.
    if (poll_) avahi_threaded_poll_stop(poll_);
    if (client_) avahi_client_free(client_);  // frees the entry group too
    if (poll_) avahi_threaded_poll_free(poll_);
}

bool HTTPBonjour::publish(const std::string& type, const std::string& name, std::uint16_t port) {
    type_ = type;
    if (!type_.empty() && type_.back() == '.') type_.pop_back();
    name_ = name;
    port_ = port;
    poll_ = avahi_threaded_poll_new();
    if (!poll_) {
        lv::Log::warning(kTag, "no Avahi poll: the server is not published");
        return false;
    }
    int error = 0;
    // Callbacks made while the client is created run on this thread, before
    // the poll thread starts.
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), static_cast<AvahiClientFlags>(0),
                               reinterpret_cast<AvahiClientCallback>(&HTTPBonjour::clientCallback), this, &error);
    if (!client_) {
        lv::Log::warning(kTag, "not published (%s)", avahi_strerror(error));
        avahi_threaded_poll_free(poll_);
        // Nulled so that the destructor does not stop and free the poll object again.
        poll_ = nullptr;
        return false;
    }
    avahi_threaded_poll_start(poll_);
    return true;
}

void HTTPBonjour::clientCallback(AvahiClient* client, int state, void* self) {
    auto* me = static_cast<HTTPBonjour*>(self);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        me->createService(client);
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The daemon's host name is being registered or is in conflict, so the entries are
        // withdrawn until the next running state adds them back. group_ is still null if this
        // comes before the first running state.
        if (me->group_) avahi_entry_group_reset(me->group_);
        break;
    case AVAHI_CLIENT_FAILURE:
        lv::Log::warning(kTag, "Avahi client failed: %s", avahi_strerror(avahi_client_errno(client)));
        break;
    default:
        break;
    }
}

void HTTPBonjour::groupCallback(AvahiEntryGroup* group, int state, void* self) {
    auto* me = static_cast<HTTPBonjour*>(self);
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
        lv::Log::info(kTag, "Published %s \"%s\" on port %u", me->type_.c_str(), me->name_.c_str(), me->port_);
    } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
        // This collision is reported after the commit, unlike the one that createService gets as a
        // return value. Avahi allocates the alternative name, so it is copied and then released
        // with avahi_free.
        char* alt = avahi_alternative_service_name(me->name_.c_str());
        me->name_ = alt;
        avahi_free(alt);
        me->createService(avahi_entry_group_get_client(group));
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
        lv::Log::warning(kTag, "publishing failed: %s",
                         avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
    }
}

// The client is passed in because client_ is not yet assigned when the callback runs inside
// avahi_client_new.
void HTTPBonjour::createService(AvahiClient* client) {
    if (name_.empty()) {
        const char* host = avahi_client_get_host_name(client);
        name_ = host ? host : "Lumivo";
    }
    if (!group_) {
        group_ = avahi_entry_group_new(client, reinterpret_cast<AvahiEntryGroupCallback>(&HTTPBonjour::groupCallback),
                                       this);
        if (!group_) {
            lv::Log::warning(kTag, "no entry group: %s", avahi_strerror(avahi_client_errno(client)));
            return;
        }
    } else {
        // A group kept from an earlier round is emptied, so the service is not added beside its
        // old entry.
        avahi_entry_group_reset(group_);
    }
    int r = avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
                                          name_.c_str(), type_.c_str(), nullptr, nullptr, port_, nullptr);
    if (r == AVAHI_ERR_COLLISION) {
        char* alt = avahi_alternative_service_name(name_.c_str());
        name_ = alt;
        avahi_free(alt);
        createService(client);
        return;
    }
    // A failed add skips the commit, and r then holds the error of whichever step failed. A
    // successful commit only starts the registration; groupCallback reports how it ends.
    if (r < 0 || (r = avahi_entry_group_commit(group_)) < 0)
        lv::Log::warning(kTag, "cannot publish %s: %s", type_.c_str(), avahi_strerror(r));
}
