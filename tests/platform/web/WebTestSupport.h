#pragma once
// Helpers of the tests that show real pages: files written and read whole,
// a loopback port nothing listens on, and python3's http.server serving a
// folder on loopback with its request lines in a log file, ended with the
// test by its PID.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "tests/platform/ui/host/HostTestSupport.h"

namespace lv::test {

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A port nothing listens on: one the kernel gave and took back.
inline int closedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// python3 -m http.server on 127.0.0.1 and a port of the kernel's choice,
// serving `folder`; its request lines go to `requestLog`.
class LoopbackOrigin {
public:
    // False with the reason in `error` when the server did not start.
    bool start(const std::string& folder, const std::string& requestLog, std::string& error) {
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/bash", "-c",
                                     "exec python3 -u -m http.server 0 --bind 127.0.0.1 --directory '" + folder +
                                         "' 2>'" + requestLog + "'"},
            std::vector<std::string>{});
        std::string line;
        if (!server_->readLine(line, 20)) {
            error = "the http.server did not start";
            return false;
        }
        std::smatch m;
        if (!std::regex_search(line, m, std::regex("port ([0-9]+)"))) {
            error = line;
            return false;
        }
        origin_ = "http://127.0.0.1:" + m[1].str();
        return true;
    }
    void stop() { server_.reset(); }
    // "http://127.0.0.1:<port>".
    const std::string& origin() const { return origin_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string origin_;
};

} // namespace lv::test
