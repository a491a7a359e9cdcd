#include "server/VideoConversion.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "library/LVAssetHelper.h"
#include "platform/foundation/DispatchQueue.h"

namespace lv {

namespace {

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Export {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
};

std::mutex g_mutex;
std::map<std::string, std::shared_ptr<Export>> g_exports;  // destinations being exported
std::atomic<unsigned> g_started{0};

// Exports wait for the preset conversion's single slot; they do so here, not
// on a connection thread. Never destroyed: nothing waits for it at exit.
DispatchQueue& exportQueue() {
    static DispatchQueue* queue = new DispatchQueue("server.video-export");
    return *queue;
}

std::shared_ptr<Export> exportFor(const PHAsset& asset, const std::string& file) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_exports.find(file);
    if (it != g_exports.end()) return it->second;
    auto job = std::make_shared<Export>();
    g_exports.emplace(file, job);
    ++g_started;
    exportQueue().async([asset, file, job] {
        // The export writes beside `file` and renames on success, so a failed or
        // unfinished conversion never leaves a partial file under that name.
        LVAssetHelper::convertVideoAsset(asset, file, false, {}, [file, job](bool) {
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                auto found = g_exports.find(file);
                if (found != g_exports.end() && found->second == job) g_exports.erase(found);
            }
            std::lock_guard<std::mutex> lock(job->mutex);
            job->done = true;
            job->cv.notify_all();
        });
    });
    return job;
}

} // namespace

VideoConversion::Outcome VideoConversion::Convert(const PHAsset& asset, const std::string& file,
                                                  std::chrono::milliseconds wait,
                                                  const std::function<bool()>& cancelled)
{
    if (isFile(file)) return Outcome::Ready;
    std::shared_ptr<Export> job = exportFor(asset, file);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock<std::mutex> lock(job->mutex);
    while (!job->done) {
        if (cancelled && cancelled()) break;
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        job->cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(25)));
    }
    const bool done = job->done;
    lock.unlock();
    if (isFile(file)) return Outcome::Ready;
    return done ? Outcome::Failed : Outcome::Pending;
}

unsigned VideoConversion::StartedCount() { return g_started.load(); }

} // namespace lv
