#pragma once
// A test suite sharing one short sine MP3 made by ffmpeg in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/media/PhotoFixture.h"

namespace lv::test {

class SoundFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = makeTempDir("lumivo-sound");
        ASSERT_FALSE(dir_.empty());
        ffmpeg("-f lavfi -i sine=f=300:d=1:sample_rate=44100 -c:a libmp3lame -b:a 64k " + shellQuote(sound()));
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static std::string sound() { return dir_ + "/one-second.mp3"; }
    static inline std::string dir_;
};

} // namespace lv::test
