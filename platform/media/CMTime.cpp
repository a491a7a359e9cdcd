/*
 * Converts between CMTime fractions and seconds, mapping values without a number to NaN, invalid
 * or indefinite.
 */
#include <cmath>
#include <limits>

#include "platform/media/AVAsset.h"

namespace lv {

double CMTimeGetSeconds(CMTime t) {
    if (!CMTIME_IS_NUMERIC(t)) return std::numeric_limits<double>::quiet_NaN();
    return double(t.value) / t.timescale;
}

CMTime CMTimeMakeWithSeconds(double seconds, std::int32_t timescale) {
    if (std::isnan(seconds) || timescale <= 0) return kCMTimeInvalid;
    if (std::isinf(seconds)) return kCMTimeIndefinite;
    // Rounds to the nearest tick: 1.26 s at timescale 10 becomes 13/10.
    return CMTimeMake(std::int64_t(std::llround(seconds * timescale)), timescale);
}

} // namespace lv
