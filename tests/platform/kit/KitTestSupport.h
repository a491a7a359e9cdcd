#pragma once
// Helpers shared by the kit's network tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <chrono>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/PLT_CtrlPoint.h"
#include "platform/kit/PLT_DeviceHost.h"

extern "C" char** environ;

namespace kittest {

// A program started for one test and killed by its PID at the end.
class Peer {
public:
    Peer(std::vector<std::string> argv, const std::string& log) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Peer() { Stop(); }
    bool started() const { return pid_ > 0 || !ended_.empty(); }
    // Whether it still runs; once it has ended, ended() says how.
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        Reaped(status);
        return false;
    }
    // "exited with status N" or "killed by signal N (name)"; empty while it runs.
    const std::string& ended() const { return ended_; }
    // SIGTERM, the way a user ends it; SIGKILL when it has not gone after
    // `seconds` (a peer that says bye-bye on its way out may need longer).
    void Stop(double seconds = 2) {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < seconds * 50; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                Reaped(status);
                return;
            }
            usleep(20000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        Reaped(status);
    }

private:
    void Reaped(int status) {
        pid_ = -1;
        if (WIFSIGNALED(status))
            ended_ = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
        else
            ended_ = "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    pid_t pid_ = -1;
    std::string ended_;
};

// Output and exit status of a shell command.
inline int run(const std::string& command, std::string& out) {
    out.clear();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string run(const std::string& command) {
    std::string out;
    run(command, out);
    return out;
}

// The whole content of a file; empty when it cannot be read.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/lumivo-kit-peer-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};


inline const char* env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Records what a control point reports, on the listener loop.
class Recorder : public PLT_CtrlPointListener {
public:
    NPT_Result OnDeviceAdded(PLT_DeviceDataReference& device) override {
        std::lock_guard<std::mutex> lock(mutex);
        added.push_back(device);
        present.insert(device->GetUUID().GetChars());
        return NPT_SUCCESS;
    }
    NPT_Result OnDeviceRemoved(PLT_DeviceDataReference& device) override {
        std::lock_guard<std::mutex> lock(mutex);
        removed.push_back(device->GetUUID().GetChars());
        present.erase(device->GetUUID().GetChars());
        return NPT_SUCCESS;
    }
    bool has(const std::string& uuid) {
        std::lock_guard<std::mutex> lock(mutex);
        return present.count(uuid) > 0;
    }
    // The last added record whose friendly name or type contains `text`.
    PLT_DeviceDataReference find(const std::function<bool(const PLT_DeviceData&)>& pred) {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = added.rbegin(); it != added.rend(); ++it)
            if (present.count((*it)->GetUUID().GetChars()) && pred(**it)) return *it;
        return PLT_DeviceDataReference();
    }
    std::mutex mutex;
    std::vector<PLT_DeviceDataReference> added;
    std::vector<std::string> removed;
    std::set<std::string> present;
};

// How long a test waits for a state that must come: long enough for a
// loaded two-CPU machine, where a peer can take many times what it takes on
// a quiet one. A test that passes never waits that long; one that fails does
// so with its own message, before its CTest time-out.
inline constexpr double kPatience = 120;

// Runs `loop` until `done` or `seconds` pass.
inline bool waitFor(lv::RunLoop& loop, const std::function<bool()>& done, double seconds) {
    return loop.runUntil(done, lv::seconds(seconds));
}

// One AVTransport action without arguments but the instance (GetTransportInfo,
// GetMediaInfo, GetPositionInfo...) sent over SOAP with curl to the renderer
// whose description is at `base`/description.xml, and the text of `field` in
// its answer: what the renderer itself reports, not what our control point
// believes. Tells what went wrong instead when there is no such field.
inline std::string askTransport(const std::string& base, const std::string& action, const std::string& field) {
    std::string description = run("curl -s --max-time 5 " + base + "/description.xml");
    std::smatch m;
    static const std::regex control("AVTransport:1</serviceType>[\\s\\S]*?<controlURL>([^<]+)</controlURL>");
    if (!std::regex_search(description, m, control)) return "no AVTransport in: " + description;
    std::string path = m[1];
    if (path.empty() || path[0] != '/') path = "/" + path;
    std::string body =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
        "<u:" + action + " xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID>"
        "</u:" + action + "></s:Body></s:Envelope>";
    std::string answer = run("curl -s --max-time 5 -H 'Content-Type: text/xml; charset=\"utf-8\"' -H "
                             "'SOAPAction: \"urn:schemas-upnp-org:service:AVTransport:1#" + action + "\"' "
                             "--data '" + body + "' " + base + path);
    std::regex value("<" + field + ">([^<]*)</" + field + ">");
    return std::regex_search(answer, m, value) ? std::string(m[1]) : "no " + field + " in: " + answer;
}

// The command line of a gmediarender on `iface` that plays into fake sinks.
inline std::vector<std::string> gmediarender(const std::string& name, const std::string& uuid,
                                             const std::string& iface) {
    return {"gmediarender", "-f", name, "-u", uuid, "-I", iface, "--gstout-audiopipe", "fakesink sync=true",
            "--gstout-videopipe", "fakesink sync=true"};
}

// gmediarender answers on the network and announces itself before it has set
// up its transport and rendering services; an action that reaches it in
// between makes it abort on an assertion of its own (its event collector
// finishes a change it never started). It prints "Ready for rendering" once
// they are set up, and the tests drive it only then, as a user who picks it
// from a list would. Polls its log `log` (its standard output and error)
// until that line, as long as it runs, for at most `seconds`.
inline ::testing::AssertionResult rendererReady(Peer& renderer, const std::string& log, double seconds = kPatience) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (slurp(log).find("Ready for rendering") != std::string::npos) return ::testing::AssertionSuccess();
        if (!renderer.running())
            return ::testing::AssertionFailure() << "gmediarender " << renderer.ended() << " before it was ready:\n"
                                                 << slurp(log);
        if (std::chrono::steady_clock::now() >= end)
            return ::testing::AssertionFailure() << "gmediarender not ready after " << seconds << " s:\n" << slurp(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Searches for the renderer `uuid` a few times, as its own announcements may
// have gone out before the control point listened; true once it is known.
inline bool searchForRenderer(PLT_CtrlPoint& cp, lv::RunLoop& loop, Recorder& recorder, const std::string& uuid) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kPatience);
    while (!recorder.has(uuid) && std::chrono::steady_clock::now() < end) {
        cp.Search(NPT_HttpUrl("239.255.255.250", 1900, "*"), "urn:schemas-upnp-org:device:MediaRenderer:1", 1,
                  NPT_TimeStamp());
        waitFor(loop, [&] { return recorder.has(uuid); }, 3);
    }
    return recorder.has(uuid);
}

} // namespace kittest
