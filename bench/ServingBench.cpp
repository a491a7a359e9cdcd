// Serving a 1 GiB file: the built-in media server's resource handler against
// nginx on loopback, in one run: one sequential reader, then 4 and 16
// parallel readers of ranges. Prints throughput, time to first byte and the
// server's CPU seconds per GB for both, and the ratios (target: ours >= 1.0x
// nginx's throughput at <= 1.0x its CPU seconds per GB). Each figure is made
// of several rounds (the two servers alternate which goes first): the median
// round's throughput, the CPU of all rounds over all their bytes. Then 1,000
// sequential 1 KiB range requests on one keep-alive connection and 1,000 on
// new connections, median, 90th and 99th percentile latency of both (targets:
// new connections <= 1.0x, keep-alive <= 1.2x).
// nginx runs as a user runs it for many readers: one worker per CPU this
// process may run on, sendfile and tcp_nopush on; the first lines say so.
//
// Run inside the test LAN (nginx takes a fixed port there):
//   tests/lan/lan-run.sh -- build/bench/bench_serving [size-in-MiB] [--rounds N] [--requests N]
//       [--small-only] [--readers N]
// (--small-only leaves out the whole-file readers, --readers N runs only N
// parallel readers and no small requests: for profiling.)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/foundation/HeapArenas.h"
#include "platform/foundation/Sandbox.h"
#include "platform/kit/PLT_HttpServer.h"
#include "server/LVMediaServerDelegate.h"
#include "shell/LVDataCenter.h"


namespace {

constexpr int kNginxPort = 18080;

double cpuSecondsOfSelf() {
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double cpuSecondsOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    auto close = s.rfind(')');
    std::vector<std::string> f;
    std::string cur;
    for (char c : s.substr(close + 2)) {
        if (c == ' ') { f.push_back(cur); cur.clear(); } else cur += c;
    }
    // utime and stime are fields 14 and 15 (1-based), 12 and 13 after the name.
    return (std::stod(f.at(11)) + std::stod(f.at(12))) / double(sysconf(_SC_CLK_TCK));
}

// The CPU seconds of `pid` and of its children (nginx's master and its
// workers, which live for the whole run).
double cpuSecondsOfTree(pid_t pid) {
    double sum = cpuSecondsOf(pid);
    DIR* proc = opendir("/proc");
    if (!proc) return sum;
    while (dirent* e = readdir(proc)) {
        pid_t child = pid_t(std::atoi(e->d_name));
        if (child <= 0 || child == pid) continue;
        std::ifstream in("/proc/" + std::to_string(child) + "/stat");
        std::string s((std::istreambuf_iterator<char>(in)), {});
        auto close = s.rfind(')');
        if (close == std::string::npos) continue;
        // After the name: state, then the parent's PID.
        if (std::atoi(s.c_str() + close + 4) == pid) {
            try { sum += cpuSecondsOf(child); } catch (...) {}
        }
    }
    closedir(proc);
    return sum;
}

using benchsupport::run;

// One 1 KiB range request for `path` on `fd`; false when the answer was not
// a 206 with 1,024 bytes of body.
bool smallRequest(int fd, const std::string& path, std::uint64_t first, bool close) {
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + std::to_string(first) + "-" +
                      std::to_string(first + 1023) + "\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != ssize_t(req.size())) return false;
    std::string got;
    char buf[8192];
    size_t end = std::string::npos;
    long length = -1;
    for (;;) {
        if (end == std::string::npos) {
            end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = got.substr(0, end);
                std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
                auto at = head.find("content-length:");
                if (head.rfind("http/1.1 206", 0) != 0 || at == std::string::npos) return false;
                length = std::atol(head.c_str() + at + 15);
            }
        }
        if (end != std::string::npos && got.size() >= end + 4 + size_t(length)) return length == 1024;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        got.append(buf, size_t(n));
    }
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Latencies in seconds of `n` sequential 1 KiB range requests spread over the
// file, on one keep-alive connection or each on a new connection (its
// connect counted); `failed` counts wrong answers.
std::vector<double> smallRequests(int port, const std::string& path, std::uint64_t size, int n, bool keepAlive,
                                  int* failed) {
    std::vector<double> times;
    int fd = keepAlive ? connectTo(port) : -1;
    for (int i = 0; i < n; ++i) {
        std::uint64_t first = (std::uint64_t(i) * 4099 * 1024 + 512) % (size - 1024);
        auto start = std::chrono::steady_clock::now();
        if (!keepAlive) fd = connectTo(port);
        bool ok = fd >= 0 && smallRequest(fd, path, first, !keepAlive);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!ok) {
            ++*failed;
            if (keepAlive && fd >= 0) { ::close(fd); fd = connectTo(port); }
        }
        if (!keepAlive && fd >= 0) { ::close(fd); fd = -1; }
    }
    if (fd >= 0) ::close(fd);
    return times;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

struct Result {
    double seconds = 0, ttfb = 0, cpu = 0;
};

// `readers` curl processes, each reading its share of the file by range.
Result measure(const std::string& url, std::uint64_t size, int readers, const std::function<double()>& cpu) {
    std::string script;
    std::uint64_t share = size / std::uint64_t(readers);
    for (int i = 0; i < readers; ++i) {
        std::uint64_t first = share * std::uint64_t(i);
        std::uint64_t last = i == readers - 1 ? size - 1 : first + share - 1;
        script += "curl -s -o /dev/null -w '%{time_starttransfer}\\n' ";
        if (readers > 1) script += "-H 'Range: bytes=" + std::to_string(first) + "-" + std::to_string(last) + "' ";
        script += "'" + url + "' & ";
    }
    script += "wait";
    double cpuBefore = cpu();
    auto start = std::chrono::steady_clock::now();
    std::string out = run(script);
    Result r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = cpu() - cpuBefore;
    double sum = 0;
    int n = 0;
    for (size_t at = 0; at < out.size();) {
        size_t nl = out.find('\n', at);
        sum += std::atof(out.substr(at, nl - at).c_str());
        ++n;
        at = nl == std::string::npos ? out.size() : nl + 1;
    }
    r.ttfb = n ? sum / n : 0;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (!benchsupport::startInsideLan()) return 2;
    std::uint64_t mib = 1024;
    int rounds = 3, requests = 1000;
    bool smallOnly = false;
    int onlyReaders = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--requests" && i + 1 < argc) requests = std::max(4, std::atoi(argv[++i]));
        else if (a == "--small-only") smallOnly = true;
        else if (a == "--readers" && i + 1 < argc) onlyReaders = std::max(1, std::atoi(argv[++i]));
        else if (!a.empty() && std::isdigit(static_cast<unsigned char>(a[0]))) mib = std::strtoull(a.c_str(), nullptr, 10);
        else {
            std::fprintf(stderr, "usage: bench_serving [size-in-MiB] [--rounds N] [--requests N] [--small-only] "
                                 "[--readers N]\n");
            return 2;
        }
    }
    // The heap as the program sets it up at launch.
    lv::limitHeapArenas();
    std::uint64_t size = mib << 20;
    char tmpl[] = "/tmp/lumivo-bench-serving-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    // nginx's workers run as an unprivileged user: they must reach the file.
    std::filesystem::permissions(dir, std::filesystem::perms(0755));
    lv::Sandbox::setRoot(dir + "/home");
    std::string docs = lv::LVDataCenter::docPath();
    std::filesystem::create_directories(docs);
    {
        std::ofstream out(docs + "/big.bin", std::ios::binary);
        std::vector<char> block(1 << 20);
        std::mt19937_64 rng(7);
        for (auto& c : block) c = char(rng());
        for (std::uint64_t i = 0; i < mib; ++i) out.write(block.data(), std::streamsize(block.size()));
    }

    LVMediaServerDelegate delegate("/", "$");
    PLT_HttpServer server(NPT_IpAddress(127, 0, 0, 1), 0);
    server.AddRequestHandler("/", [&](NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                      NPT_HttpResponse& response) {
        return delegate.ProcessFileRequest(request, context, response);
    }, true);
    if (NPT_FAILED(server.Start())) return 1;
    std::string ours = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/%25/Files/big.bin";

    const int cpus = benchsupport::allowedCpus();
    const std::string nginxHttp = "tcp_nopush on; keepalive_requests 10000;";
    pid_t nginx = benchsupport::startNginx(dir, docs, kNginxPort, nginxHttp, cpus);
    if (nginx < 0) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    std::string version = run("/usr/sbin/nginx -v 2>&1");
    while (!version.empty() && version.back() == '\n') version.pop_back();
    std::printf("anchor: %s, master and %d worker(s) (one per CPU of the affinity mask: %d), sendfile on, %s "
                "worker_connections 1024, access_log off\n",
                version.c_str(), cpus, cpus, nginxHttp.c_str());
    std::printf("ours: the media server's resource handler on the kit's HTTP server, in this process; "
                "file %llu MiB; CPU time: nginx's master and workers, this whole process for ours\n",
                static_cast<unsigned long long>(mib));
    std::string theirs = "http://127.0.0.1:" + std::to_string(kNginxPort) + "/big.bin";
    {
        // The machine's load when the run starts: figures of a loaded machine are noisy.
        std::ifstream load("/proc/loadavg");
        std::string one, five, fifteen;
        load >> one >> five >> fifteen;
        std::printf("load average: %s %s %s; CPUs of the affinity mask: %d\n", one.c_str(), five.c_str(),
                    fifteen.c_str(), cpus);
    }
    benchsupport::waitForStatus(theirs, "206", "-r 0-0");

    // Warm the page cache once for both.
    if (!smallOnly) measure(ours, size, 1, cpuSecondsOfSelf);
    if (!smallOnly)
        std::printf("%d round(s) each: median throughput, CPU of all rounds\n", rounds);
    if (!smallOnly)
        std::printf("%-10s %8s %10s %10s %12s %10s %10s %10s\n", "readers", "server", "MB/s", "ttfb ms", "cpu s/GB",
                    "ratio", "ttfb x", "cpu x");
    std::vector<int> readerCounts{1, 4, 16};
    if (onlyReaders) readerCounts = {onlyReaders};
    for (int readers : readerCounts) {
        if (smallOnly) break;
        std::vector<double> secondsA, secondsB;
        double ttfbA = 0, ttfbB = 0, cpuA = 0, cpuB = 0;
        for (int round = 0; round < rounds; ++round) {
            auto ourRun = [&] {
                Result a = measure(ours, size, readers, cpuSecondsOfSelf);
                secondsA.push_back(a.seconds);
                ttfbA += a.ttfb / rounds;
                cpuA += a.cpu;
            };
            auto theirRun = [&] {
                Result b = measure(theirs, size, readers, [&] { return cpuSecondsOfTree(nginx); });
                secondsB.push_back(b.seconds);
                ttfbB += b.ttfb / rounds;
                cpuB += b.cpu;
            };
            if (round % 2) { theirRun(); ourRun(); } else { ourRun(); theirRun(); }
        }
        double gb = double(size) / 1e9 * rounds;
        double a = quantile(secondsA, 0.5), b = quantile(secondsB, 0.5);
        std::printf("%-10d %8s %10.0f %10.2f %12.3f\n", readers, "lumivo", double(size) / 1e6 / a, ttfbA * 1000,
                    cpuA / gb);
        std::printf("%-10d %8s %10.0f %10.2f %12.3f %9.2fx %9.2fx %9.2fx\n", readers, "nginx", double(size) / 1e6 / b,
                    ttfbB * 1000, cpuB / gb, b / a, ttfbA / std::max(ttfbB, 1e-6), cpuA / std::max(cpuB, 1e-6));
    }
    // Small requests: many short rounds, alternating which server goes first.
    // Whether a server's thread wakes on the client's CPU or on another one
    // changes a request's time by half; it is decided again for each new
    // connection, so short rounds give both servers the same mix.
    if (!onlyReaders)
        std::printf("\n%-22s %8s %10s %10s %10s %10s %10s %10s %8s\n", ("1 KiB ranges x" + std::to_string(requests)).c_str(), "server", "median ms",
                "p90 ms", "p99 ms", "ratio", "p90 x", "p99 x", "failed");
    const std::string ourPath = "/%25/Files/big.bin";
    for (bool keepAlive : {true, false}) {
        if (onlyReaders) break;
        std::vector<double> a, b;
        int failedA = 0, failedB = 0;
        constexpr int kRounds = 20;
        for (int round = 0; round < kRounds; ++round) {
            auto ourRun = [&] {
                auto t = smallRequests(server.GetPort(), ourPath, size, requests / kRounds, keepAlive, &failedA);
                a.insert(a.end(), t.begin(), t.end());
            };
            auto theirRun = [&] {
                auto t = smallRequests(kNginxPort, "/big.bin", size, requests / kRounds, keepAlive, &failedB);
                b.insert(b.end(), t.begin(), t.end());
            };
            if (round % 2) { theirRun(); ourRun(); } else { ourRun(); theirRun(); }
        }
        const char* name = keepAlive ? "one keep-alive conn" : "new connection each";
        std::printf("%-22s %8s %10.3f %10.3f %10.3f %10s %10s %10s %8d\n", name, "lumivo", quantile(a, 0.5) * 1000,
                    quantile(a, 0.9) * 1000, quantile(a, 0.99) * 1000, "", "", "", failedA);
        std::printf("%-22s %8s %10.3f %10.3f %10.3f %9.2fx %9.2fx %9.2fx %8d\n", name, "nginx",
                    quantile(b, 0.5) * 1000, quantile(b, 0.9) * 1000, quantile(b, 0.99) * 1000,
                    quantile(a, 0.5) / std::max(quantile(b, 0.5), 1e-9),
                    quantile(a, 0.9) / std::max(quantile(b, 0.9), 1e-9),
                    quantile(a, 0.99) / std::max(quantile(b, 0.99), 1e-9), failedB);
    }
    benchsupport::stopNginx(nginx);
    server.Stop();
    std::filesystem::remove_all(dir);
    return 0;
}
