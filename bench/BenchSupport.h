#pragma once
// What the benchmarks share: a shell command's output, a program started with
// its output in a log and stopped again, and an nginx of their own on a fixed
// port, as a server or a reverse proxy (they run inside the test LAN).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace benchsupport {

// A benchmark of the media server runs inside the test LAN (it takes fixed
// ports and talks to peers there); false, with a word why, outside it.
// Lines leave as they are printed, also into a file (children share it).
inline bool startInsideLan() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (std::getenv("LUMIVO_LAN")) return true;
    std::fprintf(stderr, "run inside tests/lan/lan-run.sh\n");
    return false;
}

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

// nginx as a reverse proxy of the origin at `upstreamPort` (proxy_pass, one
// worker, buffering on, a keep-alive upstream): files of its own in `dir`.
inline pid_t startNginxProxy(const std::string& dir, int port, int upstreamPort) {
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/nginx.conf")
        << "daemon off; master_process off; worker_processes 1; pid " << dir << "/nginx.pid; error_log " << dir
        << "/error.log;\n"
        << "events { worker_connections 256; }\n"
        << "http { access_log off; keepalive_requests 10000; proxy_buffering on; proxy_http_version 1.1;\n"
        << "  proxy_temp_path " << dir << "/proxy_temp; client_body_temp_path " << dir << "/client_temp;\n"
        << "  fastcgi_temp_path " << dir << "/fastcgi_temp; uwsgi_temp_path " << dir << "/uwsgi_temp; scgi_temp_path "
        << dir << "/scgi_temp;\n"
        << "  upstream origin { server 127.0.0.1:" << upstreamPort << "; keepalive 8; }\n"
        << "  server { listen 127.0.0.1:" << port
        << "; location / { proxy_pass http://origin; proxy_set_header Connection \"\"; } } }\n";
    std::string conf = dir + "/nginx.conf";
    std::vector<const char*> args = {"nginx", "-c", conf.c_str(), "-p", dir.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "/usr/sbin/nginx", nullptr, nullptr, const_cast<char**>(args.data()), environ) != 0) return -1;
    return pid;
}

// CPU time (user and system) of another process so far, in ms.
inline double processCpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::atof(f.c_str());
        if (i == 15) {
            stime = std::atof(f.c_str());
            break;
        }
    }
    return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// `program` (looked up in PATH) started with `args` (its name first) and
// `env`, its input /dev/null and its output and errors in `log`; -1 when it
// could not start.
inline pid_t spawnLogged(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& log) {
    std::vector<char*> argv, envp;
    std::vector<std::string> a = args, e = env;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Asks a started program to end (SIGTERM), and ends it after 10 s.
inline void stopProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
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
