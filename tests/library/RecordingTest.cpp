/*
 * Takes recordings through the shared MP3 client without a microphone and checks the files that
 * come out. The suite setup writes raw sample files and an ALSA configuration whose named devices
 * play them back as capture input. The record helper drives one take: limit the buffers, start,
 * wait for the count, read the meter, stop, collect the file name. The tests then measure the file
 * with external tools. The client, date source, buffer limit and input variable belong to the
 * whole process, so they are reset around each test.
 */
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "library/AudioCommon.h"
#include "library/Mp3RecordingClient.h"
#include "platform/foundation/Sandbox.h"
#include "shell/LVDataCenter.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/media/PhotoFixture.h"

namespace lv {
namespace {

using test::shellQuote;

// Builds a Date from local wall-clock fields, as the recording names use local time. std::tm
// counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4. An isdst of -1
// lets mktime work out whether summer time applies; a fixed 0 could move the hour.
Date localTime(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900; t.tm_mon = mo - 1; t.tm_mday = d; t.tm_hour = h; t.tm_min = mi; t.tm_sec = s;
    t.tm_isdst = -1;
    return Date(double(std::mktime(&t)));
}

// Estimates the pitch by decoding to 16 kHz mono and counting sign changes, two for each cycle. A
// tenth of a second (1600 samples) is cut from both ends to keep encoder delay and padding out of
// the count. For a 2 s tone, about 3600 crossings over the remaining 1.8 s give 1000 Hz. A decode
// of 1600 samples or fewer returns 0 instead of dividing by zero or less.
double toneFrequency(const std::string& path) {
    std::string raw = test::runCommand("ffmpeg -nostdin -hide_banner -loglevel error -i " + shellQuote(path) +
                                       " -ac 1 -ar 16000 -f s16le -");
    const auto* s = reinterpret_cast<const std::int16_t*>(raw.data());
    size_t n = raw.size() / 2, crossings = 0, from = 1600, to = n > 3200 ? n - 1600 : n;
    for (size_t i = from + 1; i < to; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    return to > from ? crossings / 2.0 / (double(to - from) / 16000.0) : 0;
}

class RecordingTest : public ::testing::Test {
protected:
    // HOME must point at the temporary folder before the first capture, because ALSA reads
    // .asoundrc from there. Each device uses the file plugin over a null slave, so its samples
    // come from infile.
    static void SetUpTestSuite() {
        dir_ = test::makeTempDir("recording");
        // A tone at half of full scale (-6 dBFS peak), raw s16 mono 16 kHz.
        std::string tone = dir_ + "/tone.raw";
        test::ffmpeg("-f lavfi -i 'aevalsrc=0.5*sin(2*PI*1000*t):s=16000:d=30' -f s16le -ac 1 " + shellQuote(tone));
        std::string home = dir_ + "/home";
        std::filesystem::create_directories(home);
        std::string silence = dir_ + "/silence.raw";
        // 64000 zero bytes are 2 s of 16-bit mono at 16 kHz, more than the half second the silence
        // test captures.
        test::runCommand("head -c 64000 /dev/zero > " + shellQuote(silence));
        std::ofstream rc(home + "/.asoundrc");
        for (auto [name, file] : {std::pair{"lumivo_tone", tone}, std::pair{"lumivo_silence", silence}})
            rc << "pcm." << name << " {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"" << file
               << "\"\n  format \"raw\"\n}\n";
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("LUMIVO_AUDIO_INPUT", "lumivo_tone", 1);
        Sandbox::setRoot(dir_ + "/sandbox");
    }
    void SetUp() override {
        // A file name left on the shared client would make the next take append to it, and a date
        // source left by another test would fix the names.
        Mp3RecordingClient::sharedClient().setCurrentMp3File("");
        ::setenv("LUMIVO_AUDIO_INPUT", "lumivo_tone", 1);
        Mp3EncodeOperation::setDateSource({});
    }
    void TearDown() override { AudioInputQueue::setBufferLimit(0); }
    // Records `buffers` buffers and stops; returns the file.
    static std::string record(std::size_t buffers, float* average = nullptr, float* peak = nullptr) {
        // The limit has to be in place before start, or capture could run past the wanted count.
        AudioInputQueue::setBufferLimit(buffers);
        Mp3RecordingClient& client = Mp3RecordingClient::sharedClient();
        client.start();
        EXPECT_TRUE(client.isRecording());
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Gives up after 20 s so that a stalled device fails the later checks instead of hanging.
        // With zero buffers there is nothing to wait for and the loop is skipped.
        while (buffers && client.recorder().capturedBuffers() < buffers && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The meter is read while the recorder is still running; index 0 is the average and index
        // 1 the peak, both in dB.
        auto levels = client.recorder().audioLevelMeter();
        if (average) *average = levels[0];
        if (peak) *peak = levels[1];
        client.stop();
        EXPECT_FALSE(client.isRecording());
        std::string file = client.currentMp3File();
        // Cleared so that the next take chooses its own name from the date.
        client.setCurrentMp3File("");
        return file;
    }
    static inline std::string dir_;
};

TEST_F(RecordingTest, CapturedToneBecomesAnMp3) {
    float average = 0, peak = 0;
    std::string file = record(40, &average, &peak);  // 40 x 50 ms
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::filesystem::path(file).parent_path(), std::filesystem::path(LVDataCenter::recordPath()));
    auto s = test::probeStreams(file);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]["codec_name"], "mp3");
    EXPECT_EQ(s[0]["sample_rate"], "16000");
    EXPECT_EQ(s[0]["channels"], "1");
    EXPECT_EQ(s[0]["bit_rate"], "128000");
    // 40 buffers of 50 ms make 2.0 s; the tolerance leaves room for the encoder's delay and
    // padding.
    EXPECT_NEAR(test::probeFormatDuration(file), 2.0, 0.15);
    EXPECT_NEAR(toneFrequency(file), 1000, 15);
    EXPECT_NEAR(peak, -6.0, 0.5);
    EXPECT_NEAR(average, -9.0, 0.5);  // a sine's RMS is 3 dB below its peak

    // stop returned with the file complete: it can be tagged at once.
    AudioCommon::writeMP3TagsTo(file, std::string("Memo"), std::nullopt, std::nullopt, UIImage());
    // Reads the title back with an independent tag library; print adds the newline expected below.
    std::string title = test::runCommand("/usr/bin/python3 -c \"import sys; from mutagen.id3 import ID3; "
                                         "print(ID3(sys.argv[1])['TIT2'].text[0])\" " + shellQuote(file));
    EXPECT_EQ(title, "Memo\n");
}

TEST_F(RecordingTest, SilenceReadsFarBelowTheTone) {
    ::setenv("LUMIVO_AUDIO_INPUT", "lumivo_silence", 1);
    float average = 0, peak = 0;
    std::string file = record(10, &average, &peak);
    // The tone reads about -9 average and -6 peak, so -60 leaves a wide gap between the two
    // inputs.
    EXPECT_LT(average, -60);
    EXPECT_LT(peak, -60);
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(RecordingTest, FileNamesAppendingAndMissingDevices) {
    EXPECT_EQ(Mp3EncodeOperation::recordingFileFor(localTime(2024, 5, 1, 14, 3, 59)),
              LVDataCenter::recordPath() + "/2024-05-01 14:03:59.mp3");
    // Two recordings within one second share the file; the second appends.
    Date fixed = localTime(2024, 5, 1, 9, 0, 0);
    // A frozen clock puts both takes in the same second and so gives them the same name.
    Mp3EncodeOperation::setDateSource([fixed] { return fixed; });
    std::string first = record(10);
    EXPECT_EQ(first, LVDataCenter::recordPath() + "/2024-05-01 09:00:00.mp3");
    auto size1 = std::filesystem::file_size(first);
    std::string second = record(10);
    EXPECT_EQ(second, first);
    // Half as much again is enough to tell an append from an overwrite, which would leave the size
    // about the same.
    EXPECT_GT(std::filesystem::file_size(first), size1 + size1 / 2);
    EXPECT_NEAR(test::probeFormatDuration(first), 1.0, 0.3);  // each part adds the encoder's delay and padding

    // A file chosen before the start is appended to.
    std::string chosen = dir_ + "/chosen.mp3";
    Mp3RecordingClient::sharedClient().setCurrentMp3File(chosen);
    AudioInputQueue::setBufferLimit(10);
    Mp3RecordingClient::sharedClient().start();
    while (Mp3RecordingClient::sharedClient().recorder().capturedBuffers() < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Mp3RecordingClient::sharedClient().stop();
    EXPECT_EQ(Mp3RecordingClient::sharedClient().currentMp3File(), chosen);
    // Half a second at 128 kbit/s is about 8000 bytes, so 1000 only rules out a file with next to
    // no audio.
    EXPECT_GT(std::filesystem::file_size(chosen), 1000u);
    Mp3RecordingClient::sharedClient().setCurrentMp3File("");

    // No device: start and stop return and the file holds only the flush.
    Mp3EncodeOperation::setDateSource([fixed] { return Date(fixed.timeIntervalSince1970() + 1); });
    ::setenv("LUMIVO_AUDIO_INPUT", "lumivo_no_such_device", 1);
    // The clock is one second on, so this take gets its own name and cannot append to the earlier
    // file.
    std::string empty = record(0);
    ASSERT_TRUE(std::filesystem::exists(empty));
    EXPECT_NE(empty, first);
    EXPECT_LT(std::filesystem::file_size(empty), std::filesystem::file_size(chosen) / 2);

    // A recorder stopped without a start leaves the capture alone.
    Mp3Recorder idle(std::make_shared<Mp3BufferList>());
    // This recorder has its own buffer list and never started, so stopping it has nothing to end.
    idle.stopRecording();
    EXPECT_FALSE(idle.isRecording());
    // No reading reads as silence, the meter's floor: never full scale.
    const std::array<float, 2> silence{AudioInputQueue::kSilenceDB, AudioInputQueue::kSilenceDB};
    EXPECT_EQ(idle.audioLevelMeter(), silence);
    Mp3Recorder noMicrophone(std::make_shared<Mp3BufferList>());
    // The input variable still names the missing device here, so the start yields no reading.
    noMicrophone.startRecording();
    EXPECT_EQ(noMicrophone.audioLevelMeter(), silence);
    noMicrophone.stopRecording();
}

} // namespace
} // namespace lv
