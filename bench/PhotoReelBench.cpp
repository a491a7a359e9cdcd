// Page changes of the photo viewer's pager over large generated JPEG photos
// (4000 x 3000 by default) in a folder-backed photo library: the time of the
// synchronous 256 x 256 load a one-page move does on the main thread, and the
// time of the full-size load after the page settles (from the settling until
// the picture is on the page, the pager's 0.1 s wait taken out), each against
// decoding the same files directly in the same run (at the smallest scale that
// covers 256 x 256, and at full size), with the ratios.
//
//   bench_photo_reel [--photos N] [--pages P] [--width W] [--height H] [--dir DIR] [--keep]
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
#include "library/screens/PhotoReel.h"
#include "platform/foundation/HeapArenas.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/ScreenModel.h"

using namespace lv;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

double msSince(Steady::time_point t0) {
    return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}

bool generate(const std::string& dir, int photos, int width, int height) {
    return benchsupport::writeGeneratedPhotos(dir, photos, width, height, [](int i) {
        char name[64];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        return std::string(name);
    });
}

struct Stats {
    std::vector<double> ms;
    double mean() const {
        double s = 0;
        for (double v : ms) s += v;
        return ms.empty() ? 0 : s / double(ms.size());
    }
    double p95() const {
        if (ms.empty()) return 0;
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, std::size_t(double(v.size()) * 0.95))];
    }
};

void report(const char* what, const Stats& ours, const Stats& direct) {
    std::printf("%-34s mean %8.1f ms  p95 %8.1f ms | direct decode mean %8.1f ms | ratio %.2f\n", what, ours.mean(),
                ours.p95(), direct.mean(), direct.mean() > 0 ? ours.mean() / direct.mean() : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    lv::limitHeapArenas();  // the heap as the program sets it at launch
    int photos = 8, pages = 24, width = 4000, height = 3000;
    std::string dir;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--photos") photos = std::max(3, std::atoi(next().c_str()));
        else if (a == "--pages") pages = std::max(1, std::atoi(next().c_str()));
        else if (a == "--width") width = std::max(16, std::atoi(next().c_str()));
        else if (a == "--height") height = std::max(16, std::atoi(next().c_str()));
        else if (a == "--dir") dir = next();
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--photos N] [--pages P] [--width W] [--height H] [--dir DIR] [--keep]\n",
                         argv[0]);
            return 2;
        }
    }
    bool made = dir.empty();
    if (made) {
        char tmpl[] = "/tmp/lumivo-reel-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    const std::string root = dir + "/Pictures";
    fs::create_directories(root);
    std::printf("generating %d photos of %d x %d ...\n", photos, width, height);
    if (!generate(root, photos, width, height)) return 1;

    ScreenModel::apply(DeviceProfile::phone());
    PhotoLibraryConfig config;
    config.root = root;
    config.watch = false;
    PHPhotoLibrary library(config);
    std::vector<PhotoReel::Item> items;
    std::vector<std::string> files;
    for (const auto& asset : library.fetchAssetsWithOptions(nullptr)) {
        items.emplace_back(asset);
        files.push_back(asset.record().filePath);
    }
    if (items.size() < 3) return 1;

    RunLoop& loop = RunLoop::main();
    auto reel = std::make_shared<PhotoReel>(CGRect{{0, 0}, {390, 844}}, 1, items, 1);
    reel->refreshScrollView();
    loop.dispatchPending();
    const double extent = 390;

    Stats move, full, directThumb, directFull;
    for (int p = 0; p < pages; ++p) {
        // One page forward, as a finger's scroll ends it: the new neighbour loads at 256 x 256.
        auto t0 = Steady::now();
        reel->scrollView().setContentOffset({2 * extent, 0});
        move.ms.push_back(msSince(t0));
        // Settling: the full-size picture 0.1 s later, asynchronously.
        const std::int32_t page = reel->curPage();
        UIImageView* shown = reel->getImageView();
        const CGSize before = shown ? shown->image().size() : CGSize{};
        t0 = Steady::now();
        if (auto* d = reel->scrollView().delegate()) d->scrollViewDidEndDecelerating(reel->scrollView());
        loop.runUntil(
            [&] {
                UIImageView* v = reel->getImageView();
                return v && reel->curPage() == page && v->image().size().width > before.width;
            },
            seconds(30));
        full.ms.push_back(std::max(0.0, msSince(t0) - 100));

        // The same files decoded directly.
        const std::string& file = files[static_cast<std::size_t>(page % std::int32_t(files.size()))];
        std::vector<std::uint8_t> bytes = benchsupport::readBytes(file);
        t0 = Steady::now();
        auto small = decodeImageAtLeast(bytes.data(), bytes.size(), 256, 256);
        directThumb.ms.push_back(msSince(t0));
        t0 = Steady::now();
        auto big = decodeImage(bytes.data(), bytes.size());
        directFull.ms.push_back(msSince(t0));
        if (!small || !big) return 1;
    }
    std::printf("%d page changes over %zu photos of %d x %d\n", pages, files.size(), width, height);
    report("synchronous 256 x 256 page move", move, directThumb);
    report("full-size load after settling", full, directFull);
    reel.reset();
    if (made && !keep) fs::remove_all(dir);
    return 0;
}
