#pragma once
// Starts tests/platform/net/origin.py (or another origin script written the
// same way) on 127.0.0.1 with an ephemeral port, and stops it by its PID.
// The origin also ends with the thread that started it: a test that crashes
// leaves no server behind holding its output open, so the crash is reported
// at once instead of as the test's time-out.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" char** environ;

namespace nettest {

class TestOrigin {
public:
    explicit TestOrigin(const std::string& dir = "/tmp",
                        const std::string& script = std::string(LUMIVO_SOURCE_DIR) + "/tests/platform/net/origin.py",
                        std::vector<std::string> extra = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> argv{"setpriv", "--pdeathsig", "KILL", "--", "python3", script, "--dir", dir};
        for (auto& e : extra) argv.push_back(e);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawnp(&pid_, "setpriv", &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
        char line[128] = {};
        if (out_ && fgets(line, sizeof line, out_) && std::strncmp(line, "PORT ", 5) == 0) port_ = std::atoi(line + 5);
    }
    ~TestOrigin() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_) fclose(out_);
    }
    TestOrigin(const TestOrigin&) = delete;
    TestOrigin& operator=(const TestOrigin&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    int port_ = 0;
};

} // namespace nettest
