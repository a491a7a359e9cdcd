#pragma once
// tests/watch/companion.py in its --script mode, driven by a test: JSON
// lines to its standard input, every frame it receives read back as a
// JSON value. Reading pumps the main run loop, so a bridge that answers on
// the main thread gets to answer meanwhile.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"

extern "C" char** environ;

namespace watchtest {

inline std::string companionScript() { return std::string(LUMIVO_SOURCE_DIR) + "/tests/watch/companion.py"; }

// Debian's interpreter when it is there (another user can run it, and no
// version manager's shim starts first), else the one on the PATH.
inline std::string python3() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

class CompanionProcess {
public:
    // `prefix` goes before the python3 command line (setpriv ...); `script`
    // is the companion's path (a copy another user can read).
    explicit CompanionProcess(const std::string& socket, std::vector<std::string> prefix = {},
                              std::string script = companionScript()) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> argv = std::move(prefix);
        for (const std::string& a : {python3(), script, std::string("--socket"), socket,
                                     std::string("--script")})
            argv.push_back(a);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        fcntl(fromChild_, F_SETFL, O_NONBLOCK);
    }
    ~CompanionProcess() {
        if (toChild_ >= 0) close(toChild_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
        if (fromChild_ >= 0) close(fromChild_);
    }
    CompanionProcess(const CompanionProcess&) = delete;
    CompanionProcess& operator=(const CompanionProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // One op (a JSON object's text).
    void send(const std::string& json) {
        std::string line = json + "\n";
        (void)!write(toChild_, line.data(), line.size());
    }
    void hello(const std::string& name = "test companion") { send("{\"hello\": \"" + name + "\"}"); }
    // A command expecting a reply; its id.
    std::int64_t command(const std::string& cmd, const std::string& paramsJson = "{}") {
        send("{\"cmd\": \"" + cmd + "\", \"params\": " + paramsJson + "}");
        std::optional<lv::Value> sent = next([](const lv::Value& v) { return v["sent"].isInteger(); }, 10);
        return sent ? (*sent)["sent"].asInteger() : -1;
    }
    // The reply to request `id`; nullopt when none came in `seconds`.
    std::optional<lv::Value> reply(std::int64_t id, double seconds = 10) {
        return next([id](const lv::Value& v) { return v["kind"].asString() == "reply" && v["id"].asInteger() == id; },
                    seconds);
    }
    std::optional<lv::Value> ask(const std::string& cmd, const std::string& paramsJson = "{}", double seconds = 10) {
        std::int64_t id = command(cmd, paramsJson);
        if (id < 0) return std::nullopt;
        std::optional<lv::Value> r = reply(id, seconds);
        if (!r) return std::nullopt;
        return (*r)["body"];
    }

    // The first line (earlier ones not yet taken included) that `match`
    // accepts, taking it; the others stay. Runs the main loop meanwhile.
    std::optional<lv::Value> next(const std::function<bool(const lv::Value&)>& match, double seconds) {
        std::optional<lv::Value> found;
        auto look = [&] {
            pull();
            for (auto it = lines_.begin(); it != lines_.end(); ++it)
                if (match(*it)) {
                    found = *it;
                    lines_.erase(it);
                    return true;
                }
            return false;
        };
        lv::RunLoop::main().runUntil(look, lv::seconds(seconds));
        return found;
    }
    // Lines not taken so far (after reading what is there).
    std::deque<lv::Value>& lines() {
        pull();
        return lines_;
    }
    // Whether the companion saw its connection end, within `seconds`.
    bool closed(double seconds) {
        return next([](const lv::Value& v) { return v["closed"].asBool(); }, seconds).has_value();
    }

private:
    void pull() {
        char buf[65536];
        for (;;) {
            ssize_t n = read(fromChild_, buf, sizeof buf);
            if (n <= 0) break;
            partial_.append(buf, static_cast<std::size_t>(n));
        }
        for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
            std::optional<lv::Value> v = lv::Json::parse(partial_.substr(0, nl));
            partial_.erase(0, nl + 1);
            if (v) lines_.push_back(std::move(*v));
        }
    }

    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    std::string partial_;
    std::deque<lv::Value> lines_;
};

// The bytes of a received {"$data": base64} value.
inline lv::Data dataOf(const lv::Value& value) {
    std::optional<lv::Data> d = lv::Base64::decode(value["$data"].asString());
    return d ? *d : lv::Data();
}

} // namespace watchtest
