// Scrolls the photo grid from top to bottom at a steady pace over a generated
// album (10,000 photos of 640 x 480 and 200 short videos by default), headless,
// once with the grid's preheating of the caching image manager and once
// requesting the same thumbnails without it (the reference), each in a child
// process of its own: thumbnails delivered per second, the fraction answered
// from the cache, the time to the first full screen, the time to lay out and
// draw each frame (mean, median, 95th percentile and
// worst, against a frame's 16 ms) and the peak memory, with the ratios.
//
//   bench_photo_grid [--photos N] [--videos N] [--pace POINTS_PER_S] [--dir DIR] [--keep]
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
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "library/screens/LVAssetGridCell.h"
#include "library/screens/LVPhotosViewController.h"
#include "platform/foundation/HeapArenas.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageCodec.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVNavigationController.h"
#include "shell/SettingsRegistry.h"

using namespace lv;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

double msSince(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

// Writes the photos, then the videos, into `album`. It gives false as soon as an image or the clip
// can't be encoded, leaving the files written so far in place.
bool generate(const std::string& album, int photos, int videos) {
    fs::create_directories(album);
    // One bitmap serves for all the photos, since each pass overwrites every pixel.
    auto bitmap = Bitmap::create(640, 480);
    if (!bitmap) return false;
    for (int i = 0; i < photos; ++i) {
        // Red grows with x and green with y (x = 320 gives 320 * 255 / 640 = 127), while i * 37
        // changes the blue pattern from photo to photo. Only the low 8 bits are kept, so the
        // pictures repeat after 256 photos.
        for (int y = 0; y < 480; y += 1)
            for (int x = 0; x < 640; ++x)
                bitmap->setPixel(x, y, RGBA{std::uint8_t(x * 255 / 640), std::uint8_t(y * 255 / 480),
                                            std::uint8_t((x ^ y ^ (i * 37)) & 0xFF), 255});
        bitmap->setOpaque(true);
        auto jpeg = encodeJPEG(*bitmap, 85);
        if (!jpeg) return false;
        char name[64];
        std::snprintf(name, sizeof name, "/IMG_%05d.JPG", i);
        std::ofstream(album + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    }
    if (videos > 0) {
        // The clip is encoded once (2 s at 10 frames a second) and then copied, which is far
        // cheaper than an encode per video. It goes in the parent folder, outside the album
        // itself.
        const std::string clip = album + "/../clip.mp4";
        std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=10 -t 2 "
                          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + clip + "'";
        if (std::system(cmd.c_str()) != 0) return false;
        // copy_file without options throws if the target exists, so this relies on main generating
        // only when the album folder is missing.
        for (int i = 0; i < videos; ++i) fs::copy_file(clip, album + "/VID_" + std::to_string(i) + ".MP4");
    }
    return true;
}

// The grid without preheating: the cells ask the same manager, which only caches what was asked.
class UnheatedGrid : public LVPhotosViewController {
public:
    // Being empty, this keeps the base class's own scroll handling from running as the offset
    // changes.
    void scrollViewDidScroll(UIScrollView&) override {}
};

// Goes from child to parent as raw bytes, so it must stay trivially copyable: a std::string or
// vector member would carry pointers that mean nothing in the other process.
struct Figures {
    double seconds = 0, delivered = 0, hits = 0, requests = 0, firstScreenMs = 0, frameMeanMs = 0, frameP95Ms = 0;
    double frameP50Ms = 0, frameMaxMs = 0;
    // Part of the frame time, not an addition to it.
    double layoutMeanMs = 0;
    // Left at 0 by the child; runMode fills it in once the child has ended.
    long peakKB = 0;
    bool ok = false;
};

// Opens the grid on the generated album, waits for the first screen, then scrolls to the end in
// real time. A result with `ok` false means that the album wasn't found or that no frame was
// drawn.
Figures scroll(bool preheat, double pace) {
    Figures f;
    PHAssetCollection album;
    // The title sought is the name of the folder main generates into.
    for (const auto& a : PHPhotoLibrary::sharedPhotoLibrary().fetchAssetCollectionsWithType(
             PHAssetCollectionType::Album, PHAssetCollectionSubtypeAny, nullptr))
        if (a.localizedTitle() == "Big") album = a;
    if (!album) return f;
    auto grid = preheat ? std::make_shared<LVPhotosViewController>() : std::make_shared<UnheatedGrid>();
    grid->photoCollection = album;
    auto nav = std::make_shared<LVNavigationController>(std::make_shared<UIViewController>());
    UIWindow& window = *UIApplication::sharedApplication().keyWindow();
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    RunLoop& loop = RunLoop::main();
    // Work queued by the window's setup runs before the clock starts, so that it isn't counted in
    // the first screen.
    loop.dispatchPending();

    auto t0 = Steady::now();
    nav->pushViewController(grid, false);
    UICollectionView& cv = grid->collectionView();
    loop.dispatchPending();
    cv.setContentOffset({0, 0});
    // UnheatedGrid silences only the scroll callback, so the plain run also makes this call after
    // opening, before its first measured layout.
    if (!preheat) grid->resetCachedAssets();
    cv.layoutIfNeeded();
    // A cell counts as filled once its image has pixels and isn't the one named "thumb_photo".
    // Requiring `all > 0` keeps a grid that has no cells yet from passing as full.
    auto screenFull = [&] {
        std::size_t shown = 0, all = 0;
        for (auto* c : cv.visibleCells())
            if (auto* cell = dynamic_cast<LVAssetGridCell*>(c)) {
                ++all;
                if (cell->thumbnailImage().pixelWidth() > 0 && cell->thumbnailImage().name() != "thumb_photo") ++shown;
            }
        return all > 0 && shown == all;
    };
    loop.runUntil(screenFull, seconds(30));
    f.firstScreenMs = msSince(t0);

    // At 3000 points/s a frame moves 3000 / 60 = 50 points.
    const double frame = 1.0 / 60, step = pace * frame;
    // Negative when the content is shorter than the view; the loop below then never runs and `ok`
    // stays false.
    const double end = cv.contentSize().height - cv.bounds().height();
    std::vector<double> frames, layouts;
    // Taken after the first screen, so its requests stay out of the cache figures.
    const auto before = grid->imageManager().counters();
    const auto start = Steady::now();
    // The offset advances by a fixed step whatever a frame took, so slow frames lengthen the run
    // and skip no rows.
    for (double y = 0; y <= end; y += step) {
        auto f0 = Steady::now();
        cv.setContentOffset({0, y});
        cv.layoutIfNeeded();
        layouts.push_back(msSince(f0));
        UIImage drawn = UIViewRenderer::imageOfView(window, 1);
        frames.push_back(msSince(f0));
        // What is left of the frame's 16.7 ms: after 6 ms of layout and drawing, about 10.7 ms. A
        // frame that overran leaves nothing.
        const double left = frame * 1000 - frames.back();
        // The condition is never true, so the loop runs for the whole remaining time. What it
        // handles here isn't part of the frame's measured time.
        loop.runUntil([] { return false; }, std::chrono::duration_cast<Duration>(
                                                  std::chrono::duration<double, std::milli>(std::max(0.0, left))));
        (void)drawn;
    }
    // Includes the waits between frames, so the pace itself limits the thumbnails per second.
    f.seconds = std::chrono::duration<double>(Steady::now() - start).count();
    const auto after = grid->imageManager().counters();
    f.hits = double(after.hits - before.hits);
    // Joined requests count as requests but not as hits: 900 hits, 50 joined and 50 misses make 90
    // % from the cache.
    f.requests = double((after.hits + after.joined + after.misses) - (before.hits + before.joined + before.misses));
    f.delivered = double(after.hits - before.hits + after.joined - before.joined + after.misses - before.misses);
    // The percentiles and the maximum below are read by position and need this order; the layout
    // times only give a mean.
    std::sort(frames.begin(), frames.end());
    double sum = 0;
    for (double v : frames) sum += v;
    f.frameMeanMs = frames.empty() ? 0 : sum / double(frames.size());
    // With 30 frames, 30 * 0.95 = 28.5 picks index 28, the second slowest.
    f.frameP95Ms = frames.empty() ? 0 : frames[std::min(frames.size() - 1, std::size_t(double(frames.size()) * 0.95))];
    f.frameP50Ms = frames.empty() ? 0 : frames[frames.size() / 2];
    f.frameMaxMs = frames.empty() ? 0 : frames.back();
    double layoutSum = 0;
    for (double v : layouts) layoutSum += v;
    f.layoutMeanMs = layouts.empty() ? 0 : layoutSum / double(layouts.size());
    f.ok = !frames.empty();
    return f;
}

// One mode in a fresh process of its own (this program again), so that its
// threads and its peak memory are its own; the figures come back in a file.
Figures runMode(const char* self, const std::string& dir, bool preheat, double pace) {
    // Must match the name the child branch of main writes to.
    const std::string out = dir + (preheat ? "/heated.bin" : "/plain.bin");
    const std::string paceText = std::to_string(pace);
    pid_t pid = fork();
    if (pid == 0) {
        // /proc/self/exe starts this same binary whatever the working directory; `self` is only
        // passed on as argv[0].
        execl("/proc/self/exe", self, "--child", preheat ? "heated" : "plain", "--dir", dir.c_str(), "--pace", paceText.c_str(),
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves without flushing the stdio buffers copied from
        // the parent, which would print their text twice.
        _exit(127);
    }
    Figures f;
    if (pid < 0) return f;
    int status = 0;
    // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest
    // peak of all children so far.
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::ifstream in(out, std::ios::binary);
    in.read(reinterpret_cast<char*>(&f), sizeof f);
    // A missing or short file fails the read. The exit status is checked too, since a reused `dir`
    // may still hold figures from an earlier run.
    f.ok = in && f.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Set after the read, which overwrites the whole struct.
    f.peakKB = usage.ru_maxrss;
    return f;
}

// The environment of the album in `dir`, its library scanned.
void useLibrary(const std::string& dir) {
    const std::string pictures = dir + "/Pictures";
    ::setenv("LUMIVO_PHOTOS_DIR", pictures.c_str(), 1);
    ::setenv("LUMIVO_HOME", (dir + "/home").c_str(), 1);
    fs::create_directories(dir + "/home");
    // The paths and settings are in place before the shared library is first used, in the reload
    // below.
    Sandbox::setRoot(dir + "/home");
    SettingsRegistry::registerDefaults();
    ScreenModel::apply(DeviceProfile::phone());
    PHPhotoLibrary::sharedPhotoLibrary().reload();
}

// Prints 0 for a rate or share whose divisor is 0; the peak comes in kilobytes and is shown in MB.
void report(const char* name, const Figures& f) {
    std::printf("%-22s %7.0f thumbnails/s  cache %5.1f %%  first screen %7.1f ms  frame mean %6.2f ms  p50 %6.2f ms  "
                "p95 %6.2f ms  max %6.2f ms  (layout %5.2f ms)  peak %7.1f MB\n",
                name, f.seconds > 0 ? f.delivered / f.seconds : 0, f.requests > 0 ? 100 * f.hits / f.requests : 0,
                f.firstScreenMs, f.frameMeanMs, f.frameP50Ms, f.frameP95Ms, f.frameMaxMs, f.layoutMeanMs, double(f.peakKB) / 1024);
}

} // namespace

// Plays two parts: the parent generates the album, starts the children and compares their figures;
// with --child it does a single scan or scroll and exits.
int main(int argc, char** argv) {
    lv::limitHeapArenas();  // the heap as the program sets it at launch
    int photos = 10000, videos = 200;
    double pace = 3000;
    std::string dir;
    bool keep = false;
    std::string child;
    for (int i = 1; i < argc; ++i) {
        // A missing value reads as "", which atoi and atof turn into 0 and the limits below then
        // raise: --pace at the end of the line gives 100.
        auto next = [&] { return i + 1 < argc ? argv[++i] : ""; };
        if (!std::strcmp(argv[i], "--photos")) photos = std::max(1, std::atoi(next()));
        else if (!std::strcmp(argv[i], "--videos")) videos = std::max(0, std::atoi(next()));
        else if (!std::strcmp(argv[i], "--pace")) pace = std::max(100.0, std::atof(next()));
        else if (!std::strcmp(argv[i], "--dir")) dir = next();
        else if (!std::strcmp(argv[i], "--keep")) keep = true;
        else if (!std::strcmp(argv[i], "--child")) child = next();
        else {
            std::fprintf(stderr, "usage: %s [--photos N] [--videos N] [--pace POINTS_PER_S] [--dir DIR] [--keep]\n",
                         argv[0]);
            return 2;
        }
    }
    // Handled before any folder is made, so a child neither generates nor removes files of the
    // album.
    if (!child.empty()) {
        auto t0 = Steady::now();
        useLibrary(dir);
        if (child == "scan") {
            std::printf("library scanned in %.1f s\n", msSince(t0) / 1000);
            return 0;
        }
        const bool preheat = child == "heated";
        Figures f = scroll(preheat, pace);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the exit status tells the parent to trust it.
        std::ofstream(dir + (preheat ? "/heated.bin" : "/plain.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(&f), sizeof f);
        return f.ok ? 0 : 1;
    }
    // Only a folder made here is removed at the end; one given with --dir stays, even without
    // --keep.
    const bool made = dir.empty();
    if (made) {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/lumivo-grid-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    // An album already in --dir is reused as it is, which saves the generation on repeated runs.
    if (!fs::exists(dir + "/Pictures/Big")) {
        std::printf("generating %d photos and %d videos ...\n", photos, videos);
        std::fflush(stdout);
        if (!generate(dir + "/Pictures/Big", photos, videos)) return 1;
    }
    {
        // Scanned once here, so that both runs start from the same index.
        pid_t pid = fork();
        if (pid == 0) {
            execl("/proc/self/exe", argv[0], "--child", "scan", "--dir", dir.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        if (pid > 0) waitpid(pid, &status, 0);
    }
    // runMode waits for its child, so the two runs follow one another and don't compete for the
    // CPUs.
    Figures heated = runMode(argv[0], dir, true, pace), plain = runMode(argv[0], dir, false, pace);
    if (!heated.ok || !plain.ok) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("%d photos and %d videos, scrolled at %.0f points/s on %d CPUs (those it may run on)\n", photos,
                videos, pace, benchsupport::allowedCpus());
    report("preheated (the grid)", heated);
    report("without preheating", plain);
    // Above 1 favours preheating for thumbnails/s, below 1 for the other three: a p95 of 8 ms
    // against 16 ms prints 0.50.
    std::printf("ratios (preheated / without): thumbnails/s %.2f, first screen %.2f, frame p95 %.2f, peak memory %.2f\n",
                plain.delivered > 0 && plain.seconds > 0 && heated.seconds > 0
                    ? (heated.delivered / heated.seconds) / (plain.delivered / plain.seconds)
                    : 0,
                plain.firstScreenMs > 0 ? heated.firstScreenMs / plain.firstScreenMs : 0,
                plain.frameP95Ms > 0 ? heated.frameP95Ms / plain.frameP95Ms : 0,
                plain.peakKB > 0 ? double(heated.peakKB) / double(plain.peakKB) : 0);
    if (made && !keep) fs::remove_all(dir);
    return 0;
}
