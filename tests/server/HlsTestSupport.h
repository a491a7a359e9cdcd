/*
 * Lets a test script an origin server, drive the main loop and then check which requests reached
 * the origin. The sandbox directory and the origin process are set up once per suite and shared by
 * its tests, while the HLS singletons are removed after each test. A typical test writes files or
 * sends settings to the origin, pumps the loop with a condition, then filters the request log by
 * path.
 */
#pragma once
// The HLS relay tests' world: a sandbox of their own, the HLS origin
// (hls_origin.py) on 127.0.0.1 with an ephemeral port, the main loop on a
// manual clock, and a blocking GET for the origin's request log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/M3U8Parser.h"
#include "platform/net/URLSession.h"
#include "server/LVHLSManager.h"
#include "server/LVHLSStreamTask.h"
#include "tests/platform/net/TestOrigin.h"

namespace hlstest {

using namespace std::chrono_literals;

// The run loop is given this clock's address, so it has static storage and stays valid across
// suites.
inline lv::ManualClock& mainClock() {
    static lv::ManualClock clock;
    return clock;
}

// Blocking GET of `url` (test set-up only).
inline std::string get(const std::string& url) {
    // The wait blocks the calling thread without pumping its run loop, so the completion has to
    // arrive on another thread.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string body;
    auto task = lv::URLSession::sharedSession().dataTaskWithRequest(
        lv::URLRequest(url), [&](const lv::Data& d, const lv::URLResponse*, const std::optional<lv::Error>&) {
            std::lock_guard l(m);
            body.assign(d.begin(), d.end());
            done = true;
            // Notifying under the lock keeps the waiter from returning, and destroying cv, in the
            // middle of the call.
            cv.notify_all();
        });
    task->resume();
    std::unique_lock l(m);
    cv.wait_for(l, 20s, [&] { return done; });
    return body;
}

// Runs the shell command (ffmpeg); true on success.
inline bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class HlsWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char tmpl[] = "/tmp/lumivo-hls-test-XXXXXX";
        base_ = mkdtemp(tmpl);
        std::filesystem::create_directories(base_ + "/home");
        std::filesystem::create_directories(base_ + "/origin");
        lv::Sandbox::setRoot(base_ + "/home");
        lv::UserDefaults::standard().setObject(lv::Value("LumivoTest/1.0 (WebView)"), "WebViewUserAgent");
        lv::RunLoop::main().setClock(&mainClock());
        origin_ = new nettest::TestOrigin(base_ + "/origin",
                                          std::string(LUMIVO_SOURCE_DIR) + "/tests/server/hls_origin.py");
    }
    static void TearDownTestSuite() {
        // The origin goes before the directory it serves from is deleted.
        delete origin_;
        origin_ = nullptr;
        std::filesystem::remove_all(base_);
    }
    void SetUp() override { ASSERT_GT(origin_->port(), 0); }
    void TearDown() override {
        // Both singletons go first, then the work already queued on the main loop is run so that
        // it does not spill into the next test.
        lv::LVHLSManager::removeInstance();
        lv::LVHLSStreamTask::removeInstance();
        lv::RunLoop::main().dispatchPending();
    }

    static std::string url(const std::string& path) { return origin_->url(path); }
    static std::string originDir() { return base_ + "/origin"; }
    // The temporary stream closes at the end of the statement, so the file is complete on return;
    // an existing one is replaced.
    static void write(const std::string& name, const std::string& text) { std::ofstream(originDir() + "/" + name) << text; }
    static void set(const std::string& query) { get(url("/_set?" + query)); }
    static lv::Value requestLog() { return lv::Json::parse(get(url("/_log"))).value_or(lv::Value()); }

    static bool runMain(const std::function<bool()>& done, lv::Duration timeout = std::chrono::seconds(20)) {
        return lv::RunLoop::main().runUntil(done, timeout);
    }

    static lv::M3U8PlaylistModel parse(const std::string& text, const std::string& base) {
        auto r = lv::M3U8Parser::parse(text, base);
        // Throws std::bad_variant_access if the parser returned anything but a playlist, which
        // fails the test.
        return std::get<lv::M3U8PlaylistModel>(r);
    }

    static std::string base_;
    static nettest::TestOrigin* origin_;
};

inline std::string HlsWorld::base_;
inline nettest::TestOrigin* HlsWorld::origin_ = nullptr;

// Requests of the log whose path is `path`.
inline std::vector<lv::Value> requestsFor(const lv::Value& log, const std::string& path) {
    // Log order and repeats are kept, so the size counts requests: paths /a, /b, /a give two
    // entries for /a.
    std::vector<lv::Value> out;
    for (const auto& r : log["requests"].asArray())
        if (r["path"].asString() == path) out.push_back(r);
    return out;
}

} // namespace hlstest
