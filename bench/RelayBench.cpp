// The relays against nginx, in one run:
// - the anchor: nginx as a reverse proxy of the same origin (proxy_pass, one
//   worker, buffering on), the same job as the relay's; targets: throughput
//   >= 1.0x of it at <= 1.0x its CPU per GB. nginx serving the file itself
//   (sendfile) is printed beside it, without a target;
// - progressive relay: a file (1 GiB by default) read by curl straight from
//   nginx, through the proxy and through "$/url" of the built-in media server;
//   the main loop's lateness (a 10 ms timer) while the relay runs (target:
//   never over 50 ms);
// - HLS relay: a 60-segment VOD stream fetched straight from nginx and
//   through the proxy (one keep-alive curl for every segment) and read through
//   "$/hls" in stream mode and in file mode, and the time from the first
//   segment on disk to the first relayed byte (target 100 ms).
// nginx runs without a rate (a loopback origin, the hardest case for the
// relay) and, with --rate, at that many MB/s per connection (a web origin).
//
// Run inside the test LAN (nginx takes fixed ports there), on a set number
// of CPUs with taskset:
//   taskset -c 0-3 tests/lan/lan-run.sh -- $PWD/build/bench/bench_relay [--mib N] [--segments N]
//       [--segment-mib N] [--rate MBps] [--only url|hls]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/foundation/HeapArenas.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/net/M3U8Parser.h"
#include "server/LVHLSManager.h"
#include "server/LVHLSStreamTask.h"
#include "server/LVMediaServerDelegate.h"
#include "server/LVProxyManager.h"
#include "server/LVProxyTask.h"
#include "shell/LVDataCenter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kNginxPort = 18081;
constexpr int kProxyPort = 18082;
pid_t proxyPid = -1;  // the anchor, nginx as a reverse proxy

// The main loop's lateness: a 10 ms timer that measures how late each of its
// ticks runs, from start() to stop().
class MainLoopLateness {
public:
    void start() {
        running_ = true;
        worst_ = 0;
        arm();
    }
    double stop() {
        running_ = false;
        lv::RunLoop::main().cancelTarget(this);
        return worst_ * 1000;
    }

private:
    void arm() {
        due_ = Clock::now() + std::chrono::milliseconds(10);
        lv::RunLoop::main().schedule(
            std::chrono::milliseconds(10),
            [this] {
                if (!running_) return;
                worst_ = std::max(worst_, std::chrono::duration<double>(Clock::now() - due_).count());
                arm();
            },
            this);
    }
    bool running_ = false;
    double worst_ = 0;
    Clock::time_point due_;
};

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

using benchsupport::run;

// Runs `f` on another thread while the main loop (the relays' callbacks) runs here.
template <class F>
auto pumping(F f) {
    auto fut = std::async(std::launch::async, f);
    lv::RunLoop::main().runUntil([&] { return fut.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                                 std::chrono::seconds(600));
    return fut.get();
}

void writeRandom(const std::string& path, std::uint64_t bytes, unsigned seed) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::mt19937_64 rng(seed);
    for (auto& c : block) c = char(rng());
    for (std::uint64_t done = 0; done < bytes;) {
        std::uint64_t n = std::min<std::uint64_t>(block.size(), bytes - done);
        out.write(block.data(), std::streamsize(n));
        done += n;
        block[done % block.size()] ^= 1;  // segments differ from each other
    }
}

struct CurlResult {
    double seconds = 0, ttfb = 0;
    std::uint64_t bytes = 0;
};

// `urls`: quoted URLs, each followed by its own "-o /dev/null".
CurlResult curl(const std::string& urls) {
    std::string out = run("curl -s -w '%{time_starttransfer} %{time_total} %{size_download}\\n' " + urls);
    // One line per URL: the first one's time to first byte, the times and sizes summed.
    CurlResult r;
    bool first = true;
    for (size_t at = 0; at < out.size();) {
        size_t nl = out.find('\n', at);
        double ttfb = 0, total = 0;
        unsigned long long size = 0;
        if (std::sscanf(out.substr(at, nl - at).c_str(), "%lf %lf %llu", &ttfb, &total, &size) == 3) {
            if (first) r.ttfb = ttfb;
            first = false;
            r.seconds += total;
            r.bytes += size;
        }
        at = nl == std::string::npos ? out.size() : nl + 1;
    }
    return r;
}

// An HTTP/1.0 GET read to the end on a plain socket: the time of the first
// body byte and of the last, and the CPU time the reading itself took (the
// anchor's reader is a curl of its own, whose CPU is not counted either).
struct RawResult {
    Clock::time_point sent{}, firstByte{}, end{};
    std::uint64_t bytes = 0;
    double cpuMs = 0;
    bool ok = false;
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

RawResult rawGet(int port, const std::string& path) {
    RawResult r;
    const double cpuStart = threadCpuMs();
    struct CpuOf {
        RawResult& r;
        double start;
        ~CpuOf() { r.cpuMs = threadCpuMs() - start; }
    } cpuOf{r, cpuStart};
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return r;
    }
    std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd, req.data(), req.size(), 0) != ssize_t(req.size())) {
        close(fd);
        return r;
    }
    r.sent = Clock::now();
    std::vector<char> buf(1 << 20);
    std::string head;
    bool inBody = false;
    for (;;) {
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        std::size_t body = 0;
        if (!inBody) {
            head.append(buf.data(), std::size_t(n));
            auto end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            inBody = true;
            r.ok = head.compare(0, 12, "HTTP/1.0 200") == 0 || head.compare(0, 12, "HTTP/1.1 200") == 0;
            body = head.size() - (end + 4);
        } else {
            body = std::size_t(n);
        }
        if (body > 0 && r.bytes == 0) r.firstByte = Clock::now();
        r.bytes += body;
    }
    r.end = Clock::now();
    close(fd);
    return r;
}

// The first time a file of the cache folder holds a whole first segment:
// a stream-mode segment file closed or moved in, or a file-mode window's
// cache file grown to the first segment's size.
class FirstSegmentWatch {
public:
    FirstSegmentWatch(const std::string& dir, std::uint64_t segmentSize) : dir_(dir), size_(segmentSize) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        wd_ = inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY);
        thread_ = std::thread([this] { loop(); });
    }
    ~FirstSegmentWatch() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::optional<Clock::time_point> when() const {
        std::lock_guard l(m_);
        return when_;
    }

private:
    void loop() {
        alignas(inotify_event) char buf[8192];
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = read(fd_, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                auto* e = reinterpret_cast<inotify_event*>(buf + at);
                at += ssize_t(sizeof(inotify_event) + e->len);
                if (!e->len) continue;
                std::string name = e->name;
                bool whole = false;
                if (name.rfind("hls_", 0) == 0 && (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))) whole = true;
                if (name.rfind("stream_", 0) == 0 && (e->mask & IN_MODIFY)) {
                    struct stat st {};
                    whole = ::stat((dir_ + "/" + name).c_str(), &st) == 0 && std::uint64_t(st.st_size) >= size_;
                }
                std::lock_guard l(m_);
                if (whole && !when_) {
                    when_ = Clock::now();
                    // Seen: the relay's later writes need no event (and
                    // this thread no CPU) any more.
                    inotify_rm_watch(fd_, wd_);
                }
            }
        }
    }
    std::string dir_;
    std::uint64_t size_;
    int fd_ = -1, wd_ = -1;
    std::atomic<bool> stop_{false};
    mutable std::mutex m_;
    std::optional<Clock::time_point> when_;
    std::thread thread_;
};

// CPU time of this whole process (every thread, ended ones too), in ms.
double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// Per thread of this process: CPU time and time spent runnable but waiting
// for a CPU (/proc/self/task/*/schedstat), to tell a busy stage from one
// that waits for the machine.
class ThreadTimes {
public:
    ThreadTimes() { snapshot(start_); }
    void stop() { snapshot(end_); }
    void print(double wallSeconds) const {
        const auto& end = end_;
        std::printf("%-22s %10s %10s   (%.0f ms wall)\n", "thread", "cpu ms", "wait ms", wallSeconds * 1000);
        for (const auto& [name, t] : end) {
            auto it = start_.find(name);
            double run = t.first - (it != start_.end() ? it->second.first : 0);
            double wait = t.second - (it != start_.end() ? it->second.second : 0);
            if (run > 5) std::printf("%-22s %10.0f %10.0f\n", name.c_str(), run, wait);
        }
    }

private:
    static void snapshot(std::map<std::string, std::pair<double, double>>& out) {
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(e.path() / "comm"), stat(e.path() / "schedstat");
            std::string name;
            double run = 0, wait = 0;
            std::getline(comm, name);
            stat >> run >> wait;
            out[name + " " + e.path().filename().string()] = {run / 1e6, wait / 1e6};
        }
    }
    std::map<std::string, std::pair<double, double>> start_, end_;
};

void ratioLine(const char* what, double mbps, double ttfbMs, double baseMbps) {
    std::printf("%-22s %10.0f %10.2f %9.2fx\n", what, mbps, ttfbMs, mbps / baseMbps);
}

// When the relay's window finished its download.
struct DownloadClock : lv::LVProxyManagerDelegate {
    std::optional<Clock::time_point> done;
    void ProxyTaskDidComplete(lv::LVProxyTask&) override { done = Clock::now(); }
};

void benchUrl(int port, std::uint64_t size, const std::string& origin) {
    std::string theirs = origin + "/big.bin";
    std::string ours = "http://127.0.0.1:" + std::to_string(port) + "/%25/url/big.bin";
    std::string proxied = "http://127.0.0.1:" + std::to_string(kProxyPort) + "/big.bin";
    curl("'" + theirs + "' -o /dev/null");  // warm the page cache
    CurlResult direct = curl("'" + theirs + "' -o /dev/null");
    double proxyCpuStart = benchsupport::processCpuMs(proxyPid);
    CurlResult proxy = curl("'" + proxied + "' -o /dev/null");
    double proxyCpu = benchsupport::processCpuMs(proxyPid) - proxyCpuStart;
    auto& m = lv::LVProxyManager::sharedInstance();
    DownloadClock clock;
    m.setDelegate(&clock);
    m.resetManager();
    m.initWithUrl(theirs);
    auto start = Clock::now();
    m.createTaskWithOffset(0)->startTask();  // the browser's first window
    lv::RunLoop::main().runUntil([&] { return m.fileLength() > 0; }, std::chrono::seconds(30));
    double response = since(start);
    ThreadTimes times;
    double cpuStart = processCpuMs();
    auto readStart = Clock::now();
    MainLoopLateness lateness;
    lateness.start();
    CurlResult relay = pumping([&] {
        CurlResult r = curl("'" + ours + "' -o /dev/null");
        times.stop();  // before the server's connection thread ends
        return r;
    });
    double cpu = processCpuMs() - cpuStart;
    double lateMs = lateness.stop();
    double whole = since(start);
    double reading = since(readStart);
    lv::RunLoop::main().runUntil([&] { return clock.done.has_value(); }, std::chrono::seconds(60));
    double download = clock.done ? std::chrono::duration<double>(*clock.done - start).count() : 0;
    // The relay's end (its window reset, its cache file deleted), on the main loop.
    auto teardownStart = Clock::now();
    lv::LVProxyManager::removeInstance();
    lv::RunLoop::main().dispatchPending();
    double teardownMs = since(teardownStart) * 1000;
    if (relay.bytes != size || direct.bytes != size)
        std::printf("WARNING: read %llu and %llu of %llu bytes\n", (unsigned long long)direct.bytes,
                    (unsigned long long)relay.bytes, (unsigned long long)size);
    std::printf("\nprogressive relay, %llu MiB (%s)\n", (unsigned long long)(size >> 20), origin.c_str());
    std::printf("%-22s %10s %10s %10s\n", "", "MB/s", "ttfb ms", "ratio");
    double base = double(size) / 1e6 / proxy.seconds;
    ratioLine("nginx proxy (anchor)", base, proxy.ttfb * 1000, base);
    ratioLine("relay (curl's view)", double(size) / 1e6 / relay.seconds, relay.ttfb * 1000, base);
    ratioLine("relay (from start)", double(size) / 1e6 / whole, (response + relay.ttfb) * 1000, base);
    ratioLine("nginx sendfile", double(size) / 1e6 / direct.seconds, direct.ttfb * 1000, base);
    const double gb = double(size) / 1e9;
    std::printf("relay / nginx sendfile: %.2fx\n", direct.seconds / relay.seconds);
    std::printf("CPU per GB: relay %.0f ms, nginx proxy %.0f ms: %.2fx (target <= 1.0x)\n", cpu / gb, proxyCpu / gb,
                proxyCpu > 0 ? cpu / proxyCpu : 0.0);
    std::printf("main loop: latest 10 ms tick %.1f ms late (target <= 50 ms); the relay's end took it %.1f ms\n", lateMs,
                teardownMs);
    std::printf("the relay's own download: %.0f MB/s\n", double(size) / 1e6 / download);
    if (relay.bytes != size || proxy.bytes != size) std::printf("WARNING: the proxy read %llu bytes\n", (unsigned long long)proxy.bytes);
    times.print(reading);
}

struct HlsRun {
    double seconds = 0, latencyMs = 0, ttfbMs = 0, segmentMs = -1, sentMs = 0, downloadMs = -1, cpuMs = 0, readerCpuMs = 0;
    std::uint64_t bytes = 0;
};

// When the relay's download of the whole list ended (both modes report it
// on the main loop, which the benchmark runs while it reads).
struct HlsDownloadClock : lv::LVHLSManagerDelegate {
    std::optional<Clock::time_point> done;
    void HLSFileTaskFinished(lv::LVHLSFileTask&) override { done = Clock::now(); }
};

HlsRun hlsThroughRelay(int port, const std::string& path, std::uint64_t segmentSize, const std::function<void()>& start) {
    FirstSegmentWatch watch(lv::LVDataCenter::ourCachePath(), segmentSize);
    ThreadTimes times;
    double cpuStart = processCpuMs();
    auto t0 = Clock::now();
    start();
    RawResult r = pumping([&] {
        RawResult got = rawGet(port, path);
        times.stop();  // before the server's connection thread ends
        return got;
    });
    double cpu = processCpuMs() - cpuStart;
    std::printf("\n%s\n", path.c_str());
    times.print(std::chrono::duration<double>(r.end - t0).count());
    HlsRun out;
    out.readerCpuMs = r.cpuMs;
    out.cpuMs = cpu - r.cpuMs;
    out.seconds = std::chrono::duration<double>(r.end - t0).count();
    out.bytes = r.bytes;
    out.ttfbMs = std::chrono::duration<double, std::milli>(r.firstByte - t0).count();
    out.sentMs = std::chrono::duration<double, std::milli>(r.sent - t0).count();
    if (auto w = watch.when()) {
        out.latencyMs = std::chrono::duration<double, std::milli>(r.firstByte - *w).count();
        out.segmentMs = std::chrono::duration<double, std::milli>(*w - t0).count();
    } else {
        out.latencyMs = -1;
    }
    if (!r.ok) std::printf("WARNING: %s was not served\n", path.c_str());
    return out;
}

double msSince(Clock::time_point t0, const std::optional<Clock::time_point>& t) {
    return t ? std::chrono::duration<double, std::milli>(*t - t0).count() : -1;
}

void benchHls(int port, const std::string& origin, const std::string& root, int count, std::uint64_t segmentSize) {
    std::string list = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
    std::string urls, proxiedUrls;
    const std::string proxyOrigin = "http://127.0.0.1:" + std::to_string(kProxyPort);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "seg_%03d.ts", i);
        if (!std::filesystem::exists(root + "/" + name)) writeRandom(root + "/" + name, segmentSize, unsigned(100 + i));
        list += "#EXTINF:2.0,\n" + std::string(name) + "\n";
        urls += "'" + origin + "/" + name + "' -o /dev/null ";
        proxiedUrls += "'" + proxyOrigin + "/" + name + "' -o /dev/null ";
    }
    list += "#EXT-X-ENDLIST\n";
    std::ofstream(root + "/list.m3u8") << list;
    const std::string playlist = origin + "/list.m3u8";
    const std::uint64_t total = std::uint64_t(count) * segmentSize;
    auto model = std::get<lv::M3U8PlaylistModel>(lv::M3U8Parser::parse(list, playlist));

    curl(urls);  // warm the page cache
    // Wall-clock time of the one curl, as the relay's runs are timed.
    auto directStart = Clock::now();
    CurlResult direct = curl(urls);
    double sendfileRate = double(total) / 1e6 / since(directStart);
    double proxyCpuStart = benchsupport::processCpuMs(proxyPid);
    auto proxyStart = Clock::now();
    CurlResult proxy = curl(proxiedUrls);
    double base = double(total) / 1e6 / since(proxyStart);
    double proxyCpu = benchsupport::processCpuMs(proxyPid) - proxyCpuStart;

    auto& m = lv::LVHLSManager::sharedInstance();
    m.resetManager(true);
    m.setMediaUrl(playlist);
    HlsDownloadClock streamDone, fileDone;
    Clock::time_point streamStart, fileStart;
    lv::LVHLSStreamTask::sharedInstance().taskFinishedBlock = [&](lv::LVHLSStreamTask*) { streamDone.done = Clock::now(); };
    HlsRun stream = hlsThroughRelay(port, "/%25/hls/stream_1.ts", segmentSize, [&] {
        streamStart = Clock::now();
        m.downloadAsStream(model);
    });
    lv::RunLoop::main().runUntil([&] { return streamDone.done.has_value(); }, std::chrono::seconds(10));
    stream.downloadMs = msSince(streamStart, streamDone.done);
    m.resetManager(true);
    lv::LVHLSStreamTask::removeInstance();

    m.setMediaUrl(playlist);
    auto probeStart = Clock::now();
    std::optional<bool> probed;
    m.getStreamSize(model, nullptr, [&](bool ok) { probed = ok; });
    lv::RunLoop::main().runUntil([&] { return probed.has_value(); }, std::chrono::seconds(120));
    double probe = since(probeStart);
    HlsRun file;
    if (probed == true) {
        m.setDelegate(&fileDone);
        file = hlsThroughRelay(port, "/%25/hls/stream_2.ts", segmentSize, [&] {
            fileStart = Clock::now();
            m.downloadAsFile(model);
        });
        lv::RunLoop::main().runUntil([&] { return fileDone.done.has_value(); }, std::chrono::seconds(10));
        file.downloadMs = msSince(fileStart, fileDone.done);
        m.setDelegate(nullptr);
    } else {
        std::printf("WARNING: the size probe failed\n");
    }
    m.resetManager(true);
    lv::LVHLSManager::removeInstance();
    lv::LVHLSStreamTask::removeInstance();
    lv::RunLoop::main().dispatchPending();

    for (auto [name, r] : {std::pair{"stream", &stream}, std::pair{"file", &file}})
        if (r->bytes != total)
            std::printf("WARNING: %s mode read %llu of %llu bytes\n", name, (unsigned long long)r->bytes,
                        (unsigned long long)total);
    std::printf("\nHLS relay, %d segments of %.1f MiB (%s), size probe %.0f ms\n", count, double(segmentSize) / 1048576.0,
                origin.c_str(), probe * 1000);
    std::printf("%-22s %10s %10s %10s %16s\n", "", "MB/s", "ttfb ms", "ratio", "seg->byte ms");
    ratioLine("nginx proxy (anchor)", base, proxy.ttfb * 1000, base);
    ratioLine("nginx sendfile", sendfileRate, direct.ttfb * 1000, base);
    std::printf("%-22s %10.0f %10.2f %9.2fx %16.1f\n", "relay, stream mode", double(total) / 1e6 / stream.seconds,
                stream.ttfbMs, double(total) / 1e6 / stream.seconds / base, stream.latencyMs);
    std::printf("%-22s %10.0f %10.2f %9.2fx %16.1f\n", "relay, file mode", double(total) / 1e6 / file.seconds, file.ttfbMs,
                double(total) / 1e6 / file.seconds / base, file.latencyMs);
    const double gb = double(total) / 1e9;
    std::printf("CPU per GB: nginx proxy %.0f ms; stream mode %.0f ms (%.2fx), file mode %.0f ms (%.2fx) (target <= 1.0x)\n",
                proxyCpu / gb, stream.cpuMs / gb, proxyCpu > 0 ? stream.cpuMs / proxyCpu : 0.0, file.cpuMs / gb,
                proxyCpu > 0 ? file.cpuMs / proxyCpu : 0.0);
    std::printf("(not counted: the benchmark's own reader, stream mode %.0f ms and file mode %.0f ms per GB)\n",
                stream.readerCpuMs / gb, file.readerCpuMs / gb);
    std::printf("against nginx sendfile: stream mode %.2fx, file mode %.2fx\n",
                double(total) / 1e6 / stream.seconds / sendfileRate, double(total) / 1e6 / file.seconds / sendfileRate);
    // Where the first byte's time goes, from the start of the download.
    for (auto [name, r] : {std::pair{"stream", &stream}, std::pair{"file", &file}})
        std::printf("%s mode: request sent at %.1f ms, first segment on disk at %.1f ms, first byte at %.1f ms, "
                    "download done at %.1f ms, last byte at %.1f ms\n",
                    name, r->sentMs, r->segmentMs, r->ttfbMs, r->downloadMs, r->seconds * 1000);
}

} // namespace

int main(int argc, char** argv) {
    lv::limitHeapArenas();  // the heap as the program sets it at launch
    if (!benchsupport::startInsideLan()) return 2;
    std::uint64_t mib = 1024, segmentMib = 2;
    int segments = 60;
    double rate = 0;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--mib") mib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--segments") segments = std::atoi(argv[i + 1]);
        else if (a == "--segment-mib") segmentMib = std::strtoull(argv[i + 1], nullptr, 10);
        else if (a == "--rate") rate = std::atof(argv[i + 1]);
        else if (a == "--only") only = argv[i + 1];
    }
    char tmpl[] = "/tmp/lumivo-bench-relay-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    lv::Sandbox::setRoot(dir + "/home");
    std::filesystem::create_directories(lv::LVDataCenter::ourCachePath());
    std::string root = dir + "/origin";
    std::filesystem::create_directories(root);
    if (only != "hls") writeRandom(root + "/big.bin", mib << 20, 7);

    LVMediaServerDelegate delegate("/", "$");
    PLT_HttpServer server(NPT_IpAddress(127, 0, 0, 1), 0);
    server.AddRequestHandler("/", [&](NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                      NPT_HttpResponse& response) {
        return delegate.ProcessFileRequest(request, context, response);
    }, true);
    if (NPT_FAILED(server.Start())) return 1;

    std::string http = "keepalive_requests 10000;";
    if (rate > 0) http += " limit_rate " + std::to_string(static_cast<long long>(rate * 1e6)) + ";";
    pid_t nginx = benchsupport::startNginx(dir, root, kNginxPort, http);
    if (nginx < 0) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    std::string origin = "http://127.0.0.1:" + std::to_string(kNginxPort);
    std::ofstream(root + "/ping") << "ok";
    benchsupport::waitForStatus(origin + "/ping", "200");
    proxyPid = benchsupport::startNginxProxy(dir + "/proxy", kProxyPort, kNginxPort);
    if (proxyPid < 0) {
        std::fprintf(stderr, "nginx (proxy) did not start\n");
        benchsupport::stopNginx(nginx);
        return 1;
    }
    benchsupport::waitForStatus("http://127.0.0.1:" + std::to_string(kProxyPort) + "/ping", "200");

    {
        std::ifstream load("/proc/loadavg");
        std::string one, five, fifteen;
        load >> one >> five >> fifteen;
        std::printf("CPUs allowed: %d; load average %s %s %s\n", benchsupport::allowedCpus(), one.c_str(), five.c_str(),
                    fifteen.c_str());
    }
    if (rate > 0) std::printf("nginx limited to %.0f MB/s per connection\n", rate);
    if (only != "hls") benchUrl(server.GetPort(), mib << 20, origin);
    if (only != "url") benchHls(server.GetPort(), origin, root, segments, segmentMib << 20);

    benchsupport::stopNginx(proxyPid);
    benchsupport::stopNginx(nginx);
    server.Stop();
    std::filesystem::remove_all(dir);
    return 0;
}
