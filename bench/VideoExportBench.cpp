// Two measurements in one run, each next to its reference:
//  1. remuxMediaFile of a transport stream (1 GiB by default) into MP4
//     against `ffmpeg -c copy` of the same file; speed ratio (target >= 0.9x);
//  2. our 720p re-encode of a 60 s 1080p clip against the ffmpeg command
//     line with the same settings; time ratio.
//
//   bench_video_export [--mb N] [--seconds S] [--dir DIR]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>
#include <algorithm>
#include <string>

#include "platform/media/AVAssetExportSession.h"
#include "server/RemuxMediaFile.h"
#include "tests/platform/media/MediaProbe.h"

using namespace lv;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

double secondsSince(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

double timeCommand(const std::string& cmd) {
    auto t = Steady::now();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    return secondsSince(t);
}

} // namespace

int main(int argc, char** argv) {
    long mb = 1024, seconds = 60;
    std::string dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mb")) mb = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    }
    if (dir.empty()) dir = (fs::temp_directory_path() / "lumivo-bench-video").string();
    fs::create_directories(dir);
    using test::shellQuote;

    // A short high-rate transport stream, looped to the size asked for.
    std::string seed = dir + "/seed.ts", big = dir + "/big.ts";
    if (!fs::exists(big) || long(fs::file_size(big) >> 20) < mb) {
        test::ffmpeg("-f lavfi -i testsrc2=s=1920x1080:r=30:d=20,noise=alls=20:allf=t -f lavfi -i sine=d=20 "
                     "-c:v libx264 -preset ultrafast -b:v 60M -c:a aac -f mpegts " + shellQuote(seed));
        long loops = std::max(1L, long((mb << 20) / std::max<std::uintmax_t>(1, fs::file_size(seed))));
        test::ffmpeg("-stream_loop " + std::to_string(loops) + " -i " + shellQuote(seed) + " -c copy -f mpegts " +
                     shellQuote(big));
    }
    std::printf("transport stream: %.0f MiB\n", double(fs::file_size(big)) / (1 << 20));
    std::string ours = dir + "/ours.mp4", theirs = dir + "/ffmpeg.mp4";
    // Both read the file from the page cache: one untimed read first.
    timeCommand("cat " + shellQuote(big) + " > /dev/null");
    // Runs alternate (ffmpeg, ours, ours, ffmpeg, ...) so that a change of the
    // machine's load hits both alike; the figures are the medians.
    constexpr int kRuns = 3;
    std::vector<double> refs, mines;
    int result = 0;
    for (int run = 0; run < 2 * kRuns; ++run) {
        bool oursNow = run % 4 == 1 || run % 4 == 2;
        fs::remove(ours);
        fs::remove(theirs);
        if (oursNow) {
            auto t = Steady::now();
            result |= remuxMediaFile(big.c_str(), ours.c_str());
            mines.push_back(secondsSince(t));
        } else {
            refs.push_back(
                timeCommand("ffmpeg -nostdin -v error -y -i " + shellQuote(big) + " -c copy -dn " + shellQuote(theirs)));
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double ref = median(refs), mine = median(mines);
    std::printf("remux (median of %d each): ours %.2f s (result %d), ffmpeg -c copy %.2f s, speed ratio %.2fx "
                "(target >= 0.9x)\n", kRuns, mine, result, ref, ref / mine);
    for (std::size_t i = 0; i < refs.size(); ++i) std::printf("  run %zu: ours %.2f s, ffmpeg %.2f s\n", i, mines[i], refs[i]);

    // The re-encode.
    std::string clip = dir + "/clip1080.mp4";
    if (!fs::exists(clip))
        test::ffmpeg("-f lavfi -i testsrc2=s=1920x1080:r=30:d=" + std::to_string(seconds) +
                     ",noise=alls=12:allf=t -f lavfi -i sine=d=" + std::to_string(seconds) +
                     " -ac 2 -c:v libx264 -preset ultrafast -c:a aac " + shellQuote(clip));
    std::string enc = dir + "/ours720.mp4", cli = dir + "/ffmpeg720.mp4";
    fs::remove(enc);
    fs::remove(cli);
    const long rate = 5242880;
    double refEncode = timeCommand(
        "ffmpeg -nostdin -v error -y -i " + shellQuote(clip) +
        " -vf scale=1280:720:flags=bicubic,setsar=1,format=yuv420p -c:v libx264 -preset veryfast -profile:v high"
        " -b:v " + std::to_string(rate) + " -maxrate " + std::to_string(rate + rate / 10) + " -bufsize " +
        std::to_string(2 * rate) + " -x264-params sliced-threads=1 -c:a aac -ar 44100 -ac 2 -b:a 128000"
        " -movflags +faststart " + shellQuote(cli));
    auto session = AVAssetExportSession::encodeSessionWithAsset(AVAsset::assetWithURL(clip));
    session->setVideoSettings({AVVideoCodecTypeH264, 1280, 720, rate, AVVideoProfileLevelH264HighAutoLevel});
    session->setAudioSettings({});
    session->setOutputFileType(AVFileTypeMPEG4);
    session->setShouldOptimizeForNetworkUse(true);
    session->setOutputURL(enc);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    auto t = Steady::now();
    session->exportAsynchronouslyWithCompletionHandler([&] {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done; });
    }
    double mineEncode = secondsSince(t);
    std::printf("720p re-encode of %ld s 1080p: ours %.2f s (status %d), ffmpeg %.2f s, time ratio %.2fx\n", seconds,
                mineEncode, int(session->status()), refEncode, mineEncode / refEncode);
    return result == 0 && session->status() == AVAssetExportSessionStatus::Completed ? 0 : 1;
}
