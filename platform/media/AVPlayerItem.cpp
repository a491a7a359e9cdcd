/*
 * Gives each item its process-wide identifier, counted up atomically from 1.
 */
#include "platform/media/AVPlayerItem.h"

#include <atomic>

namespace lv {

AVPlayerItem::AVPlayerItem(std::string url) : url_(std::move(url)) {
    static std::atomic<std::int64_t> next{1};
    id_ = next.fetch_add(1);
}

} // namespace lv
