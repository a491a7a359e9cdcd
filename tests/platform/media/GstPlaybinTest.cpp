#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/media/GstPlaybin.h"
#include "tests/platform/media/SoundFileFixture.h"

namespace lv {
namespace {

class GstPlaybinTest : public test::SoundFileTest {};

// Ends the process with a message when the test body does not finish in
// time: a deadlock fails at once instead of holding the run until ctest's
// time-out.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "deadlock: the test body did not finish in %lld s\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

// The main thread stops the pipeline while the streaming thread hands the next
// URI over (the hook holds the hand-over until the stop has begun), many times:
// each stop ends, and the playbin starts again after it.
TEST_F(GstPlaybinTest, StopDuringTheLoopHandOver) {
    Watchdog watchdog(std::chrono::seconds(60));
    std::string uri = gst::uriFor(sound());
    std::mutex mutex;
    std::condition_variable changed;
    int handOvers = 0;
    bool stopping = false;
    GstPlaybin* self = nullptr;
    GstPlaybin::Options options;
    options.aboutToFinish = [&] {
        self->setNextUri(uri);
        std::unique_lock<std::mutex> lock(mutex);
        ++handOvers;
        changed.notify_all();
        // Let playbin go on to the next URI only once the stop has begun.
        changed.wait_for(lock, std::chrono::seconds(2), [&] { return stopping; });
    };
    GstPlaybin playbin(options, [](GstMessage*) {});
    self = &playbin;
    ASSERT_TRUE(playbin.isValid());
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        int before = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = false;
            before = handOvers;
        }
        playbin.load(uri);
        ASSERT_NE(playbin.setState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return handOvers > before; }));
            stopping = true;
        }
        changed.notify_all();
        playbin.load("");
    }
    playbin.setState(GST_STATE_NULL);
}

} // namespace
} // namespace lv
