/*
 * Gives each WiFi test a throw-away folder tree, a server and an HTTP client. SetUp points the
 * process-wide sandbox, defaults and bus addresses into a new temporary root; the test then
 * prepares files or defaults, calls start() and sends requests with curl(), which turns two
 * scratch files into a Reply. Requests go to the fixed port 8080, so two of these tests can't run
 * side by side on one address.
 */
#pragma once
// The WiFi transfer server under test: a fresh sandbox (documents folder,
// defaults, password file), the system and session D-Bus pointed at sockets
// of the test's own so that no Avahi or keyring request ever reaches the
// host's buses, and curl as the browser.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "files/WSWebServer.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/LVDataCenter.h"
#include "shell/SettingsKeys.h"

namespace wifitest {

// A file that can't be opened reads as "", the same as an empty one; curl() relies on this when no
// reply came.
inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// Returns the raw wait status, not the exit code: on Linux, exit 1 appears as 256.
inline int run(const std::string& command) { return std::system(command.c_str()); }

// A status of 0 means that no status line arrived at all.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names, last of each
    std::string body;
    // `name` must be given in lower case.
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class WiFiServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lumivo-wifi-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        lv::Sandbox::setRoot(root_ + "/sandbox");
        lv::UserDefaults::resetStandard();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + root_ + "/no-bus").c_str(), 1);
        // No keyring either: the password goes to its file.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root_ + "/no-session-bus").c_str(), 1);
        lv::UserDefaults::standard().registerDefaults(lv::Dictionary{{lv::SettingsKey::DeviceName, "testbox"}});
        docs_ = lv::LVDataCenter::docPath();
        std::filesystem::create_directories(docs_);
        const char* addr = std::getenv("LUMIVO_LAN_ADDR");
        host_ = std::string(addr ? addr : "127.0.0.1") + ":8080";
    }
    void TearDown() override {
        // The server stops before its folders are deleted.
        server_.stopServer();
        lv::UserDefaults::resetStandard();
        lv::Sandbox::setRoot("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // A failed assertion leaves only this helper; the calling test goes on.
    void start() {
        server_.startServer();
        ASSERT_TRUE(server_.isRunning());
    }

    // curl with `args` (no "'" in them: they pass through a shell) on `path`.
    Reply curl(const std::string& path, const std::string& args = "") {
        std::string head = root_ + "/curl.head", body = root_ + "/curl.body";
        // Without this, a failed request would show the previous reply.
        std::remove(head.c_str());
        std::remove(body.c_str());
        run("curl -s -g --path-as-is --max-time 60 -D " + head + " -o " + body + " " + args + " 'http://" + host_ +
            path + "'");
        Reply r;
        std::istringstream lines(slurp(head));
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // One run may record several replies, as with digest login. Each status line drops the
            // headers before it, so the last reply wins.
            if (line.rfind("HTTP/", 0) == 0) {
                r.headers.clear();
                r.status = std::atoi(line.substr(line.find(' ') + 1).c_str());
            } else if (auto colon = line.find(':'); colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                std::string value = line.substr(colon + 1);
                // For a blank value the search gives npos, and erase empties the string.
                value.erase(0, value.find_first_not_of(' '));
                r.headers[name] = value;
            }
        }
        r.body = slurp(body);
        return r;
    }

    std::string doc(const std::string& relative) const { return docs_ + "/" + relative; }

    std::string root_;
    std::string docs_;
    std::string host_;
    WSWebServer server_;
};

} // namespace wifitest
