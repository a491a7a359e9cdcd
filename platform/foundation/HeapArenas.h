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
//
// Blocks of 256 KiB and more are mapped on their own and unmapped when freed.
// glibc would otherwise raise that threshold after the first such block is
// freed, and the large passing buffers that come after it (tag readers'
// pictures, probe buffers, a Browse answer's text) would be cut from the heap
// between blocks that stay, holding their pages resident after they are freed.
#include <malloc.h>

namespace lv {

inline void limitHeapArenas() {
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);  // a fixed threshold: not raised as blocks are freed
}

} // namespace lv
