/*
 * Holds one process-wide client and a configured flag that, once set, is never cleared.
 */
#include "platform/ui/Messaging.h"

#include "platform/foundation/Log.h"

namespace lv {

namespace {
bool configured = false;
}

Messaging& Messaging::messaging() {
    // Allocated once and never deleted, so it outlives static destruction.
    static Messaging* m = new Messaging;
    return *m;
}

void Messaging::configure() {
    if (!configured) Log::info("push", "push messaging configured; there is no push service, so no token will come");
    configured = true;
}

bool Messaging::isConfigured() { return configured; }

} // namespace lv
