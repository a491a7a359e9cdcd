#pragma once
// What the benchmarks share: a shell command's output, and an nginx of their
// own on a fixed port (they run inside the test LAN).
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace benchsupport {

inline std::string run(const std::string& cmd) {
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// How many CPUs this process may run on (its affinity mask, so that a
// taskset or a container counts).
inline int allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

// nginx serving `root` on 127.0.0.1:`port`, its files in `dir`; `http` is
// added to its http block. With `workers` of 1 it is one process (no master);
// with more, a master and that many workers, as a user runs it for many
// readers. The PID (the master's), or -1 when it did not start.
inline pid_t startNginx(const std::string& dir, const std::string& root, int port, const std::string& http = "",
                        int workers = 1) {
    std::ofstream(dir + "/nginx.conf") << "daemon off; master_process " << (workers > 1 ? "on" : "off")
                                       << "; worker_processes " << workers << "; pid " << dir
                                       << "/nginx.pid; error_log " << dir << "/error.log;\n"
                                       << "events { worker_connections 1024; }\n"
                                       << "http { access_log off; sendfile on; " << http << " server { listen 127.0.0.1:"
                                       << port << "; root " << root << "; } }\n";
    std::string conf = dir + "/nginx.conf";
    std::vector<const char*> args = {"nginx", "-c", conf.c_str(), "-p", dir.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "/usr/sbin/nginx", nullptr, nullptr, const_cast<char**>(args.data()), environ) != 0) return -1;
    return pid;
}

inline void stopNginx(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Asks `url` until it answers `status` (5 s at most).
inline void waitForStatus(const std::string& url, const std::string& status, const std::string& curlArgs = "") {
    for (int i = 0; i < 50 && run("curl -s -o /dev/null -w '%{http_code}' " + curlArgs + " " + url) != status; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace benchsupport
