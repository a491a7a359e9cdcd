// Serving a 1 GiB file: the built-in media server's resource handler against
// nginx on loopback, in one run: one sequential reader, then 4 and 16
// parallel readers of ranges. Prints throughput, time to first byte and the
// server's CPU seconds per GB for both, and the ratios (target >= 0.9x nginx).
//
// Run inside the test LAN (nginx takes a fixed port there):
//   tests/lan/lan-run.sh -- build/bench/bench_serving [size-in-MiB]
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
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

using benchsupport::run;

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
    if (!std::getenv("LUMIVO_LAN")) {
        std::fprintf(stderr, "run inside tests/lan/lan-run.sh\n");
        return 2;
    }
    std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    std::uint64_t size = mib << 20;
    char tmpl[] = "/tmp/lumivo-bench-serving-XXXXXX";
    std::string dir = mkdtemp(tmpl);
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

    pid_t nginx = benchsupport::startNginx(dir, docs, kNginxPort);
    if (nginx < 0) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    std::string theirs = "http://127.0.0.1:" + std::to_string(kNginxPort) + "/big.bin";
    benchsupport::waitForStatus(theirs, "206", "-r 0-0");

    // Warm the page cache once for both.
    measure(ours, size, 1, cpuSecondsOfSelf);
    std::printf("%-10s %8s %10s %10s %12s %10s %10s %10s\n", "readers", "server", "MB/s", "ttfb ms", "cpu s/GB",
                "ratio", "ttfb x", "cpu x");
    for (int readers : {1, 4, 16}) {
        Result a = measure(ours, size, readers, cpuSecondsOfSelf);
        Result b = measure(theirs, size, readers, [&] { return cpuSecondsOf(nginx); });
        double gb = double(size) / 1e9;
        std::printf("%-10d %8s %10.0f %10.2f %12.3f\n", readers, "lumivo", double(size) / 1e6 / a.seconds,
                    a.ttfb * 1000, a.cpu / gb);
        std::printf("%-10d %8s %10.0f %10.2f %12.3f %9.2fx %9.2fx %9.2fx\n", readers, "nginx",
                    double(size) / 1e6 / b.seconds, b.ttfb * 1000, b.cpu / gb, b.seconds / a.seconds,
                    a.ttfb / std::max(b.ttfb, 1e-6), a.cpu / std::max(b.cpu, 1e-6));
    }
    benchsupport::stopNginx(nginx);
    server.Stop();
    std::filesystem::remove_all(dir);
    return 0;
}
