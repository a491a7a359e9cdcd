#pragma once
// What the benchmarks share: a shell command's output, and an nginx of their
// own on a fixed port (they run inside the test LAN).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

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

// nginx serving `root` on 127.0.0.1:`port`, its files in `dir`; `http` is
// added to its http block. The PID, or -1 when it did not start.
inline pid_t startNginx(const std::string& dir, const std::string& root, int port, const std::string& http = "") {
    std::ofstream(dir + "/nginx.conf") << "daemon off; master_process off; worker_processes 1; pid " << dir
                                       << "/nginx.pid; error_log " << dir << "/error.log;\n"
                                       << "events { worker_connections 256; }\n"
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
