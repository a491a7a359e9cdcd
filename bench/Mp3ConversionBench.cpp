// Converts a 300 s 44.1 kHz stereo AAC song to MP3 with LVMusicHelper and,
// in the same run, with `ffmpeg -i song -c:a libmp3lame` (the anchor) and
// with ffmpeg piped into Debian's `lame -q 5` (the same encoder settings
// as ours); prints the time ratios.
//
//   bench_mp3_conversion [--seconds S] [--dir DIR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "library/LVMusicHelper.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "tests/platform/media/MediaProbe.h"

using namespace lv;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// Times three conversions of the same song one after another, each as wall time around a blocking
// call, then prints the ratios.
int main(int argc, char** argv) {
    long seconds = 300;
    std::string dir;
    // Options are read as flag and value pairs; a last flag without a value is ignored, as is an
    // unknown pair.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atol(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir")) dir = argv[i + 1];
    }
    if (dir.empty()) dir = (fs::temp_directory_path() / "lumivo-bench-mp3").string();
    // The helper below gets this folder, so no output of an earlier run is there when its
    // conversion is timed.
    fs::remove_all(dir + "/cache");
    fs::create_directories(dir + "/Music");
    Sandbox::setRoot(dir + "/home");
    Log::setLevel(LogLevel::Warning);
    using test::shellQuote;
    std::string song = dir + "/Music/song.m4a";
    // The two expressions around the | are the left and right channels. A song already in the
    // folder is used again as it is.
    if (!fs::exists(song))
        test::ffmpeg("-f lavfi -i 'aevalsrc=0.4*sin(2*PI*440*t)+0.2*sin(2*PI*3000*t)|0.4*sin(2*PI*660*t):s=44100:d=" +
                     std::to_string(seconds) + "' -c:a aac -b:a 192k " + shellQuote(song));

    std::string ref = dir + "/lame.mp3";
    auto t = Steady::now();
    // Raw PCM carries no header, so the rate and sample format given to lame must match what
    // ffmpeg writes.
    std::string cmd = "ffmpeg -nostdin -v error -i " + shellQuote(song) +
                      " -f s16le -ar 44100 -ac 2 - | lame --silent -r -s 44.1 --bitwidth 16 --signed --little-endian"
                      " -q 5 - " + shellQuote(ref);
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "reference failed (is lame installed?)\n");
    double reference = std::chrono::duration<double>(Steady::now() - t).count();
    std::string anchorOut = dir + "/ffmpeg.mp3";
    t = Steady::now();
    // Without -y, ffmpeg would refuse to replace the file of an earlier run.
    if (std::system(("ffmpeg -nostdin -v error -y -i " + shellQuote(song) + " -c:a libmp3lame " + shellQuote(anchorOut))
                        .c_str()) != 0)
        std::fprintf(stderr, "ffmpeg -c:a libmp3lame failed\n");
    double anchor = std::chrono::duration<double>(Steady::now() - t).count();

    // Indexing stays outside the timed part. The scan must come before at(0), which throws on an
    // empty list.
    MPMediaLibrary library(dir + "/Music", dir + "/index.sqlite");
    library.scan();
    LVMusicHelper helper(library, dir + "/cache");
    MPMediaItem item = library.contents()->songs.at(0);
    bool ok = false;
    t = Steady::now();
    // ok and the time are read right after the call, so both count on the callback having run by
    // then; otherwise ok stays false.
    helper.convertMusic(item, {}, [&](const std::optional<NSError>& e) { ok = !e; });
    double ours = std::chrono::duration<double>(Steady::now() - t).count();
    std::printf("%ld s song: ours %.2f s (%s), ffmpeg -c:a libmp3lame %.2f s, time ratio ours/ffmpeg %.2fx\n", seconds,
                ours, ok ? "ok" : "failed", anchor, ours / anchor);
    std::printf("%ld s song: ffmpeg | lame -q 5 %.2f s, time ratio ours/lame %.2fx (target <= 1.1x)\n", seconds,
                reference, ours / reference);
    // Only our own conversion decides the exit status; a ratio above the target or a failed
    // reference does not.
    return ok ? 0 : 1;
}
