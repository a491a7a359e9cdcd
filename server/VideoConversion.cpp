#include "server/VideoConversion.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "library/LVAssetHelper.h"

namespace lv {

bool VideoConversion::Convert(const PHAsset& asset, const std::string& file, std::chrono::milliseconds wait)
{
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    // The export writes beside `file` and renames on success, so a failed or
    // unfinished conversion never leaves a partial file under that name.
    LVAssetHelper::convertVideoAsset(asset, file, false, {}, [done](bool) {
        std::lock_guard<std::mutex> lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(done->mutex);
        done->cv.wait_for(lock, wait, [&] { return done->done; });
    }
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace lv
