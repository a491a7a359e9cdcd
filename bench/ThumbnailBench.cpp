// Makes 160-pixel thumbnails of a folder of large generated JPEG photos, once
// decoding each photo at the smallest scale that covers the thumbnail and once
// decoding it at full size, and reports photos per second and peak memory of
// each (every mode runs in a child process of its own so that the peaks are
// its own), with the ratios.
//
//   bench_thumbnails [--photos N] [--width W] [--height H] [--dir DIR] [--keep]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchPhotos.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/graphics/UIImage.h"

using namespace lv;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr double kEdge = 160;

bool generate(const std::string& dir, int photos, int width, int height) {
    return benchsupport::writeGeneratedPhotos(dir, photos, width, height,
                                              [](int i) { return "photo" + std::to_string(i) + ".jpg"; });
}

// The square thumbnail: the photo, upright, filling the square, centred.
bool thumbnail(const std::string& path, bool scaled) {
    std::vector<std::uint8_t> bytes = benchsupport::readBytes(path);
    auto decoded = scaled ? decodeImageAtLeast(bytes.data(), bytes.size(), int(kEdge), int(kEdge))
                          : decodeImage(bytes.data(), bytes.size());
    if (!decoded) return false;
    UIImage image = UIImage::imageWithBitmap(std::move(decoded->bitmap), 1,
                                             orientationFromExif(decoded->exifOrientation));
    CGSize size = image.size();
    double r = std::max(kEdge / size.width, kEdge / size.height);
    CGSize drawn{size.width * r, size.height * r};
    auto ctx = GraphicsContext::imageContext({kEdge, kEdge}, true, 1);
    if (!ctx) return false;
    ctx->setInterpolationQuality(CGInterpolationQuality::Default);
    return ctx->drawImage(image, CGRect{{(kEdge - drawn.width) / 2, (kEdge - drawn.height) / 2}, drawn});
}

struct Result {
    double seconds = 0;
    long peakKB = 0;
    bool ok = false;
};

// Runs one mode in a child and reads its time and peak resident size back.
Result runMode(const std::vector<std::string>& files, bool scaled) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        auto start = Steady::now();
        bool ok = true;
        for (const auto& f : files) ok = thumbnail(f, scaled) && ok;
        double seconds = ok ? std::chrono::duration<double>(Steady::now() - start).count() : -1;
        (void)!write(fds[1], &seconds, sizeof seconds);
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    Result result;
    if (pid < 0) {
        close(fds[0]);
        return result;
    }
    double seconds = -1;
    bool got = read(fds[0], &seconds, sizeof seconds) == ssize_t(sizeof seconds);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.ok = got && seconds >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.seconds = seconds;
    result.peakKB = usage.ru_maxrss;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    int photos = 20, width = 4000, height = 3000;
    std::string dir;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        auto next = [&] { return i + 1 < argc ? argv[++i] : ""; };
        if (!std::strcmp(argv[i], "--photos")) photos = std::atoi(next());
        else if (!std::strcmp(argv[i], "--width")) width = std::atoi(next());
        else if (!std::strcmp(argv[i], "--height")) height = std::atoi(next());
        else if (!std::strcmp(argv[i], "--dir")) dir = next();
        else if (!std::strcmp(argv[i], "--keep")) keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--photos N] [--width W] [--height H] [--dir DIR] [--keep]\n", argv[0]);
            return 2;
        }
    }
    if (photos <= 0 || width < 16 || height < 16) {
        std::fprintf(stderr, "photos must be positive and the photo at least 16x16\n");
        return 2;
    }
    const bool made = dir.empty();
    if (made) {
        char tmpl[] = "/tmp/bench_thumbnails.XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    fs::create_directories(dir);
    // Generated in a child too, so the modes' children start from a small parent.
    pid_t pid = fork();
    if (pid == 0) _exit(generate(dir, photos, width, height) ? 0 : 1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "could not generate the photos in %s\n", dir.c_str());
        return 1;
    }
    std::vector<std::string> files;
    for (int i = 0; i < photos; ++i) files.push_back(dir + "/photo" + std::to_string(i) + ".jpg");

    std::printf("%d photos of %dx%d (%.1f megapixels), %g-pixel thumbnails\n", photos, width, height,
                width * double(height) / 1e6, kEdge);
    Result full = runMode(files, false);
    Result scaled = runMode(files, true);
    if (!full.ok || !scaled.ok) {
        std::fprintf(stderr, "a thumbnail failed\n");
        return 1;
    }
    auto line = [&](const char* name, const Result& r) {
        std::printf("%-16s %8.2f photos/s  %8.3f s/photo  peak %8.1f MB\n", name, photos / r.seconds,
                    r.seconds / photos, r.peakKB / 1024.0);
    };
    line("full decode", full);
    line("scaled decode", scaled);
    std::printf("ratio: %.2fx photos/s, %.2fx less peak memory\n", full.seconds / scaled.seconds,
                double(full.peakKB) / double(scaled.peakKB));
    if (made && !keep) fs::remove_all(dir);
    else std::printf("photos kept in %s\n", dir.c_str());
    return 0;
}
