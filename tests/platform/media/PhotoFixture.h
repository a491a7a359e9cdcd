#pragma once
// The photo-library fixture folder shared by the photo tests: made once per
// test program in a fresh temporary folder by photo_fixture.py.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace lv::test {

inline std::string makeTempDir(const char* name) {
    std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/" + name + "-XXXXXX";
    char* made = mkdtemp(tmpl.data());
    return made ? std::string(made) : std::string();
}

inline int run(const std::string& command) { return std::system(command.c_str()); }

// Makes the fixture library in <dir>/<sub>; returns its path, empty on failure.
inline std::string makePhotoFixture(const std::string& dir, const std::string& sub = "Pictures") {
    std::string root = dir + "/" + sub;
    std::string cmd = "/usr/bin/python3 " LUMIVO_SOURCE_DIR "/tests/platform/media/photo_fixture.py '" + root + "'";
    return run(cmd) == 0 ? root : std::string();
}

} // namespace lv::test
