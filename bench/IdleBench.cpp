// The application left alone on its home screen (30 s after its start), headless and in its window:
// the CPU it uses over 30 s (user and system time of the process) and its
// resident memory, against the limit of 1% of a CPU an idle program may use.
//
//   tests/lan/lan-run.sh -- tests/xvfb/xvfb-run.sh -- build/bench/bench_idle [seconds]
//
// Inside the test LAN (the program starts its network stack); without a
// display the window run is skipped. Each run gets a fresh home folder.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

constexpr double kLimitPercent = 1.0;

long rssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

bool started(const std::string& log) {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.find("] Lumivo: started") != std::string::npos) return true;
    return false;
}

void measure(const char* name, bool headless, double seconds) {
    std::string home = std::filesystem::temp_directory_path() / ("lumivo-idle-" + std::to_string(getpid()) + name);
    std::filesystem::create_directories(home);
    std::string log = home + "/out";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (headless && (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0)) continue;
        env.push_back(v);
    }
    env.push_back("LUMIVO_HOME=" + home);
    env.push_back("LUMIVO_PHOTOS_DIR=" + home + "/Pictures");
    env.push_back("LUMIVO_MUSIC_DIR=" + home + "/Music");
    env.push_back("LUMIVO_INTERFACE=lv-none0");
    std::string program = LUMIVO_PROGRAM;
    std::vector<std::string> args{program};
    if (headless) args.push_back("--headless");
    pid_t pid = benchsupport::spawnLogged(program, args, env, log);
    if (pid < 0) {
        std::printf("%-9s could not start %s\n", name, program.c_str());
        return;
    }
    for (int i = 0; i < 300 && !started(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!started(log)) {
        std::printf("%-9s the program did not start (see %s)\n", name, log.c_str());
    } else {
        // The home screen settles: its first pictures and the device line,
        // and the headless window pictures they bring, each drawn at the
        // screen's scale (a second or more on a slow machine) and spaced out.
        std::this_thread::sleep_for(std::chrono::seconds(30));
        double before = benchsupport::processCpuMs(pid) / 1000;
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        double used = benchsupport::processCpuMs(pid) / 1000 - before;
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double percent = 100 * used / wall;
        std::printf("%-9s cpu %.2f%% of a CPU over %.0f s (%.3f s), rss %.1f MB; limit %.0f%%, ratio %.2f\n", name,
                    percent, wall, used, double(rssKiB(pid)) / 1024, kLimitPercent, percent / kLimitPercent);
    }
    benchsupport::stopProcess(pid);
    std::filesystem::remove_all(home);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("LUMIVO_LAN")) {
        std::fprintf(stderr, "runs inside the test LAN: tests/lan/lan-run.sh -- tests/xvfb/xvfb-run.sh -- %s\n", argv[0]);
        return 2;
    }
    double seconds = argc > 1 ? std::atof(argv[1]) : 30;
    if (seconds <= 0) seconds = 30;
    measure("headless", true, seconds);
    const char* display = std::getenv("DISPLAY");
    if (display && *display) measure("window", false, seconds);
    else std::printf("window    skipped: no display\n");
    return 0;
}
