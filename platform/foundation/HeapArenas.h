#pragma once
// The program's heap: glibc gives every thread that meets contention an arena
// of its own, up to eight per CPU. The media server's connection workers,
// queues and scans are many long-lived threads; each arena keeps its own free
// pages between the few blocks still in use there (a browse page's pieces
// beside a cache entry made on the same thread), so a large library's
// browsing stayed resident several times over. Two arenas keep contention low
// for the few threads that allocate at once and the memory in one or two
// heaps. Called at launch, before any thread of ours starts (threads keep the
// arena they were given).
#include <malloc.h>

namespace lv {

inline void limitHeapArenas() { mallopt(M_ARENA_MAX, 2); }

} // namespace lv
