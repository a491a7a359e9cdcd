/*
 * Feeds generated transport streams to remuxMediaFile and reads the results back with ffprobe. The
 * suite setup makes one input for the tests to share, and each test writes into a folder named
 * after itself, so a listing of that folder shows whatever a call left behind. The checks cover
 * time stamps, stream selection, return codes and what happens to the target path when remuxing
 * fails.
 */
#include "server/RemuxMediaFile.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/media/PhotoFixture.h"

namespace lv {
namespace {

using test::probeStreams;
using test::shellQuote;

// Directory order is unspecified, so the names are sorted before they are compared with a literal
// list. Hidden files are listed too, so a leftover temporary file would show.
std::vector<std::string> folderEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class RemuxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = test::makeTempDir("remux");
        ASSERT_FALSE(dir_.empty());
        std::string data = dir_ + "/data.bin";
        test::runCommand("head -c 4000 /dev/urandom > " + shellQuote(data));
        // Video, a timed data stream, audio; starting at 10 s.
        test::ffmpeg("-f lavfi -i testsrc=s=320x240:r=25:d=2 -f lavfi -i sine=f=1000:d=2 -f data -i " +
                     shellQuote(data) + " -map 0 -map 2 -map 1 -c:v libx264 -preset ultrafast -c:a aac -c:d copy" +
                     " -muxdelay 0 -muxpreload 0 -output_ts_offset 10 -f mpegts " + shellQuote(dir_ + "/in.ts"));
    }
    void SetUp() override {
        out_ = dir_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(out_);
    }
    static inline std::string dir_;
    std::string out_;
};

TEST_F(RemuxTest, TransportStreamBecomesMp4StartingAtZeroWithoutTheDataStream) {
    auto in = probeStreams(dir_ + "/in.ts");
    // The -map order of the setup puts the video at 0, the data at 1 and the audio at 2. Dropping
    // the data stream therefore also has to renumber the audio from 2 to 1, as checked below.
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[1]["codec_type"], "data");
    EXPECT_NEAR(std::stod(in[0]["start_time"]), 10.0, 0.2);

    std::string mp4 = out_ + "/out.mp4";
    ASSERT_EQ(remuxMediaFile((dir_ + "/in.ts").c_str(), mp4.c_str()), 0);
    auto out = probeStreams(mp4);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["index"], "0");
    EXPECT_EQ(out[0]["codec_type"], "video");
    EXPECT_EQ(out[0]["codec_name"], "h264");
    EXPECT_EQ(out[1]["index"], "1");
    EXPECT_EQ(out[1]["codec_type"], "audio");
    EXPECT_EQ(out[1]["codec_name"], "aac");
    for (auto& s : out) EXPECT_LT(std::fabs(std::stod(s["start_time"])), 0.1) << s["codec_type"];
    EXPECT_NEAR(test::probeFormatDuration(mp4), 2.0, 0.15);
    // Decoding time stamps rise strictly in every stream.
    std::string dts = test::runCommand("ffprobe -v error -show_entries packet=stream_index,dts -of csv=p=0 " +
                                       shellQuote(mp4));
    // Packets of the streams come interleaved, so each time stamp is compared with the last one of
    // its own stream only. A line such as "1,1024" is stream 1 with time stamp 1024.
    std::map<int, long long> last;
    size_t pos = 0, packets = 0;
    while (pos < dts.size()) {
        size_t end = dts.find('\n', pos);
        std::string line = dts.substr(pos, end - pos);
        // A last line without a newline makes find return npos; substr then stops at the end of
        // the text, and setting `pos` to the size ends the loop.
        pos = end == std::string::npos ? dts.size() : end + 1;
        size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        int stream = std::stoi(line.substr(0, comma));
        long long value = std::stoll(line.substr(comma + 1));
        if (last.count(stream)) {
            EXPECT_GT(value, last[stream]) << "stream " << stream;
        }
        last[stream] = value;
        ++packets;
    }
    // Two seconds at 25 frames a second give 50 video packets, so a count above 50 needs audio
    // packets as well.
    EXPECT_GT(packets, 50u);
    // Only the finished file is left.
    EXPECT_EQ(folderEntries(out_), (std::vector<std::string>{"out.mp4"}));
}

// Audio that starts 0.476 s after the video keeps that gap, as a stream copy
// by ffmpeg itself keeps it: the whole file is shifted by one offset.
TEST_F(RemuxTest, AudioStartingAfterTheVideoStaysInStep) {
    std::string ts = out_ + "/late-audio.ts";
    // Without B-frames (-bf 0) the video is decoded in the order it is shown, so no reordering
    // delay blurs the gap being measured.
    test::ffmpeg("-f lavfi -i testsrc=s=320x240:r=25:d=3 -itsoffset 0.476 -f lavfi -i sine=f=1000:d=3 -map 0 -map 1 "
                 "-c:v libx264 -preset ultrafast -bf 0 -c:a aac -output_ts_offset 5 -f mpegts " + shellQuote(ts));
    std::string ours = out_ + "/ours.mp4", theirs = out_ + "/theirs.mp4";
    ASSERT_EQ(remuxMediaFile(ts.c_str(), ours.c_str()), 0);
    test::ffmpeg("-i " + shellQuote(ts) + " -map 0 -c copy " + shellQuote(theirs));
    auto a = probeStreams(ours), b = probeStreams(theirs);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    // The tolerance of 0.04 s is one frame at 25 frames a second.
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(std::stod(a[i]["start_time"]), std::stod(b[i]["start_time"]), 0.04) << a[i]["codec_type"];
    // The difference cancels any offset common to both streams, so this checks the gap itself,
    // while the loop above checks the absolute start times.
    EXPECT_NEAR(std::stod(a[1]["start_time"]) - std::stod(a[0]["start_time"]), 0.476, 0.04) << "the gap is kept";
}

TEST_F(RemuxTest, FailuresLeaveNothingAndKeepAnExistingFile) {
    const std::string ts = dir_ + "/in.ts";
    // A null argument gives -1, while the failures further down, with real paths, give 1.
    EXPECT_EQ(remuxMediaFile(nullptr, (out_ + "/a.mp4").c_str()), -1);
    EXPECT_EQ(remuxMediaFile(ts.c_str(), nullptr), -1);
    // No muxer claims the extension.
    EXPECT_EQ(remuxMediaFile(ts.c_str(), (out_ + "/a.nosuchformat").c_str()), 1);
    // Missing input.
    EXPECT_EQ(remuxMediaFile((out_ + "/missing.ts").c_str(), (out_ + "/b.mp4").c_str()), 1);
    EXPECT_TRUE(folderEntries(out_).empty());

    // A transport stream cut short before its first complete packet.
    std::string cut = out_ + "/cut.ts";
    std::filesystem::copy_file(ts, cut);
    // A transport stream packet has 188 bytes, so 100 bytes hold none complete.
    std::filesystem::resize_file(cut, 100);
    EXPECT_EQ(remuxMediaFile(cut.c_str(), (out_ + "/c.mp4").c_str()), 1);
    EXPECT_EQ(folderEntries(out_), (std::vector<std::string>{"cut.ts"}));
}

TEST_F(RemuxTest, AWriteFailurePartWayLeavesTheExistingFile) {
    std::string existing = out_ + "/kept.mkv";
    // printf adds no newline, so the file has exactly 3 bytes, the size expected at the end.
    test::runCommand("printf 'old' > " + shellQuote(existing));
    // Writes beyond 20 kB fail (EFBIG) once the header is out.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG, which is the
    // failure wanted here.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit goes down. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 20000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the signal handler are restored, so
    // gtest's own output and the later tests do not run under them.
    std::int32_t result = remuxMediaFile((dir_ + "/in.ts").c_str(), existing.c_str());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(folderEntries(out_), (std::vector<std::string>{"kept.mkv"}));
    EXPECT_EQ(std::filesystem::file_size(existing), 3u);
}

} // namespace
} // namespace lv
