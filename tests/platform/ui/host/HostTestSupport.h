#pragma once
// Helpers of the host tests: iterating GLib's default context until a
// condition holds, a program run to its end while the context turns (xdotool
// driving the window), and a child program with pipes on its standard input
// and output, ended by its PID.
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace lv::test {

// Iterates the default context until `done` or `seconds` passed.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
    gint64 end = g_get_monotonic_time() + gint64(seconds * G_USEC_PER_SEC);
    while (!done() && g_get_monotonic_time() < end) {
        GSource* wake = g_timeout_source_new(20);
        g_source_set_callback(wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(wake, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(wake);
        g_source_unref(wake);
    }
    return done();
}

inline void pumpFor(double seconds) {
    pumpUntil([] { return false; }, seconds);
}

// Runs the program (searched on PATH) while the default context turns, so
// that the window answers what it does; its exit status, or -1 when it
// could not start, was killed or did not end within 30 s.
inline int runWhilePumping(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    GPid pid = 0;
    if (!g_spawn_async(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH),
                       nullptr, nullptr, &pid, nullptr))
        return -1;
    struct Exit {
        bool done = false;
        int status = 0;
    } exit;
    g_child_watch_add(pid, [](GPid p, gint status, gpointer data) {
        auto* e = static_cast<Exit*>(data);
        e->done = true;
        e->status = status;
        g_spawn_close_pid(p);
    }, &exit);
    pumpUntil([&] { return exit.done; }, 30);
    return exit.done && WIFEXITED(exit.status) ? WEXITSTATUS(exit.status) : -1;
}

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~ChildProcess() {
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

    void send(const std::string& text) {
        std::size_t off = 0;
        while (off < text.size()) {
            ssize_t n = write(in_, text.data() + off, text.size() - off);
            if (n <= 0) return;
            off += std::size_t(n);
        }
    }
    // One line of output (without its line feed), or nothing after `seconds`.
    bool readLine(std::string& line, double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return false;
            buffer_.append(buf, std::size_t(n));
        }
    }
    // Lines up to and including the first answer ("ok..." or "error:...").
    std::vector<std::string> answer(double seconds = 10) {
        std::vector<std::string> lines;
        std::string line;
        while (readLine(line, seconds)) {
            lines.push_back(line);
            if (line.rfind("ok", 0) == 0 || line.rfind("error:", 0) == 0) break;
        }
        return lines;
    }
    // The exit status, or -1 when it did not end within `seconds`.
    int wait(double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(20000);
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool exited_ = false;
    std::string buffer_;
};

} // namespace lv::test
