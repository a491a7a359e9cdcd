#pragma once
// Builds the slices of a long browse page side by side: the objects of a page
// share nothing but what they read, so a page of hundreds of songs is cut into
// a few runs of entries, each written by its own thread into its own text, and
// the texts are joined in order. The helpers are workers of the shared
// background queue; the calling thread writes slices too, and takes any slice
// no helper has started, so a page never waits for a worker that is busy
// with other work.
#include <functional>

namespace lv {

class PageSlices {
public:
    // How many slices a page of `entries` objects is cut into: one for short
    // pages (a thread hand-over would cost more than it saves), at most one
    // per CPU (and four in all).
    static unsigned sliceCount(std::size_t entries);

    // Calls build(0) ... build(count - 1), each exactly once, on the calling
    // thread and the helpers; returns when all have returned. No exception
    // leaves the thread it was thrown on: a slice that throws is caught there,
    // and run answers false once every slice has ended (true otherwise).
    static bool run(unsigned count, const std::function<void(unsigned)>& build);
};

} // namespace lv
