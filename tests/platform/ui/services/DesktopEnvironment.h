#pragma once
// A private desktop for the system-service tests: a home folder with XDG
// data and config folders of its own, in which a recording program is the
// default for http, https, "mailto:", a custom scheme and plain text files,
// and a second one opens plain text too. Every URL a recorder is started on
// is appended to its log (a file URL as its path, as GIO hands local files over). The environment is set before GLib first reads it
// (a gtest environment runs before every test of the binary).
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/foundation/Sandbox.h"

namespace lv::test {

inline std::string& desktopRoot() {
    static std::string root;
    return root;
}

inline std::string recorderLog(const std::string& app = "recorder") { return desktopRoot() + "/" + app + ".log"; }

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits (up to 10 s) for a started program to write `needle` into its log.
inline bool recorderSaw(const std::string& needle, const std::string& app = "recorder") {
    for (int i = 0; i < 200; ++i) {
        if (readFile(recorderLog(app)).find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class DesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        namespace fs = std::filesystem;
        std::string tmpl = fs::temp_directory_path().string() + "/lumivo-desktop-XXXXXX";
        desktopRoot() = g_mkdtemp(tmpl.data());
        std::string root = desktopRoot();
        std::string home = root + "/home", data = home + "/.local/share", config = home + "/.config",
                    system = root + "/system";
        fs::create_directories(data + "/applications");
        fs::create_directories(config);
        fs::create_directories(system);
        fs::create_directories(home + "/Documents");
        fs::create_directories(home + "/Pictures");
        // The MIME database only: no program of the machine is visible.
        fs::create_symlink("/usr/share/mime", system + "/mime");
        for (std::string app : {"recorder", "viewer"}) {
            std::string script = root + "/" + app + ".sh";
            std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << recorderLog(app)
                                  << "'; done\n";
            chmod(script.c_str(), 0755);
            std::string types = app == "recorder" ? "x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/"
                                                    "mailto;x-scheme-handler/lumivotest;text/plain;"
                                                  : "text/plain;";
            std::ofstream(data + "/applications/" + app + ".desktop")
                << "[Desktop Entry]\nType=Application\nName=" << (app == "recorder" ? "Recorder" : "Viewer")
                << "\nExec=" << script << " %u\nMimeType=" << types << "\nNoDisplay=true\n";
        }
        // What the desktop database update of a package install writes.
        std::ofstream(data + "/applications/mimeinfo.cache")
            << "[MIME Cache]\ntext/plain=recorder.desktop;viewer.desktop;\nx-scheme-handler/http=recorder.desktop;\n"
               "x-scheme-handler/https=recorder.desktop;\nx-scheme-handler/mailto=recorder.desktop;\n"
               "x-scheme-handler/lumivotest=recorder.desktop;\n";
        std::ofstream(config + "/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n"
               "x-scheme-handler/mailto=recorder.desktop\nx-scheme-handler/lumivotest=recorder.desktop\n"
               "text/plain=recorder.desktop\n";
        std::ofstream(config + "/user-dirs.dirs")
            << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_DATA_DIRS", system.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", system.c_str(), 1);
        unsetenv("LUMIVO_PHOTOS_DIR");
        Sandbox::setRoot(root + "/sandbox");
    }
    void TearDown() override {
        std::error_code ec;
        if (!std::getenv("KEEP_DESKTOP")) std::filesystem::remove_all(desktopRoot(), ec);
    }
};

} // namespace lv::test
