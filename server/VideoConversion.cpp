#include "server/VideoConversion.h"

#include "platform/foundation/Log.h"

namespace lv {

bool VideoConversion::Convert(const PHAsset&, const std::string& file, std::chrono::milliseconds)
{
    // No converter is built in yet: the request goes on with the asset's own file.
    Log::info("server", "no video conversion for %s", file.c_str());
    return false;
}

} // namespace lv
