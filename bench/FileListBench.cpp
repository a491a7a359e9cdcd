// The Files tab over a folder of short videos and photos: the time until the
// list's first screen is drawn and the rows per second while it scrolls to
// the end (each row's thumbnail is made on the main thread as the row comes
// into view), against making the same thumbnails directly, without the
// screen, in the same run, with the time of each page drawn while it
// scrolls. Each mode runs in a child process of its own, so
// that the peak memory it reports is its own.
//
//   bench_file_list [--videos N] [--photos N] [--dir DIR] [--keep]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "files/screens/LVFilesViewController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/SettingsRegistry.h"
#include "shell/UIStoryboardLumivo.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

double since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// One clip and one photo made by ffmpeg, copied under names of their own
// (the thumbnail cache is keyed by path, so every copy is decoded).
bool generate(const std::string& docs, int videos, int photos) {
    const std::string clip = docs + "/../clip.mp4", photo = docs + "/../photo.jpg";
    const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i ";
    std::string made = benchsupport::run(ffmpeg + "testsrc=s=640x360:r=25:d=2 -c:v libx264 -preset ultrafast "
                                                  "-pix_fmt yuv420p '" + clip + "' 2>&1 && " + ffmpeg +
                                         "testsrc=s=1920x1080 -frames:v 1 '" + photo + "' 2>&1; echo $?");
    if (made.empty() || made.substr(made.size() - 2) != "0\n") return false;
    std::error_code ec;
    for (int i = 0; i < videos; ++i) fs::copy_file(clip, docs + "/video" + std::to_string(i) + ".mp4", ec);
    for (int i = 0; i < photos; ++i) fs::copy_file(photo, docs + "/photo" + std::to_string(i) + ".jpg", ec);
    return !ec;
}

struct Result {
    double firstScreen = 0;  // seconds
    double rowsPerSecond = 0;
    long rows = 0;
    long peakKB = 0;
    // Each page's layout and drawing while it scrolls (the screen), or each
    // thumbnail's making (direct), in ms.
    double frameMeanMs = 0, frameP50Ms = 0, frameP95Ms = 0, frameMaxMs = 0;
    bool ok = false;
};

void setFrames(Result& r, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    r.frameMeanMs = sum / double(ms.size());
    r.frameP50Ms = ms[ms.size() / 2];
    r.frameP95Ms = ms[std::min(ms.size() - 1, std::size_t(double(ms.size()) * 0.95))];
    r.frameMaxMs = ms.back();
}

double msSince(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

// The list on a headless phone: the first screen drawn, then page after
// page to the end.
Result runScreen() {
    Result r;
    lv::ManualClock clock;
    lv::RunLoop::main().setClock(&clock);
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    LVFilesViewController::registerScenes();
    Steady::time_point start = Steady::now();
    auto nav = std::dynamic_pointer_cast<lv::UINavigationController>(
        lv::UIStoryboardLumivo::mainStoryboard().instantiateViewControllerWithIdentifier("navFiles"));
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    window.layoutIfNeeded();
    lv::UIViewRenderer::imageOfView(window, 1);
    r.firstScreen = since(start);
    auto* list = dynamic_cast<LVFilesViewController*>(nav->topViewController());
    if (!list || !list->files()) return r;
    lv::UITableView& table = list->tableView();
    r.rows = long(list->files()->size());
    Steady::time_point scroll = Steady::now();
    const double page = table.bounds().height();
    std::vector<double> frames;
    for (double y = 0;; y += page) {
        const double end = table.contentSize().height - page;
        Steady::time_point f0 = Steady::now();
        table.setContentOffset({0, std::min(y, std::max(0.0, end))});
        window.layoutIfNeeded();
        lv::UIViewRenderer::imageOfView(window, 1);
        frames.push_back(msSince(f0));
        if (y >= end) break;
    }
    r.rowsPerSecond = double(r.rows) / since(scroll);
    setFrames(r, std::move(frames));
    r.ok = true;
    nav.reset();
    lv::UIApplication::sharedApplication().disconnectAllScenes();
    lv::RunLoop::main().setClock(nullptr);
    return r;
}

// The same thumbnails made one after the other, the screen's order.
Result runDirect(const std::string& docs) {
    Result r;
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
    auto names = lv::LVDataCenter::getContentsOfFolder(docs, false, true);
    if (!names) return r;
    lv::LVDataCenter& center = lv::LVDataCenter::sharedInstance();
    const double rowHeight = LVFilesViewController::rowHeight();
    const long firstRows = long(lv::UIScreen::mainScreen().bounds().height() / rowHeight) + 1;
    Steady::time_point start = Steady::now();
    long made = 0;
    std::vector<double> each;
    for (const auto& name : *names) {
        if (made == firstRows) r.firstScreen = since(start);
        Steady::time_point t0 = Steady::now();
        center.thumbnailForLocalFile(docs + "/" + name, false);
        each.push_back(msSince(t0));
        ++made;
    }
    r.rows = made;
    r.rowsPerSecond = double(made) / since(start);
    setFrames(r, std::move(each));
    r.ok = true;
    return r;
}

Result inChild(bool screen, const std::string& docs) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r = screen ? runScreen() : runDirect(docs);
        struct rusage use {};
        getrusage(RUSAGE_SELF, &use);
        r.peakKB = use.ru_maxrss;
        ssize_t w = write(fds[1], &r, sizeof r);
        _exit(w == ssize_t(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    Result r;
    ssize_t n = read(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (n != ssize_t(sizeof r)) return {};
    return r;
}

} // namespace

int main(int argc, char** argv) {
    int videos = 1000, photos = 1000;
    std::string dir;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--videos" && i + 1 < argc) videos = std::atoi(argv[++i]);
        else if (a == "--photos" && i + 1 < argc) photos = std::atoi(argv[++i]);
        else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr, "usage: bench_file_list [--videos N] [--photos N] [--dir DIR] [--keep]\n");
            return 2;
        }
    }
    if (dir.empty()) {
        char tmpl[] = "/tmp/lumivo-bench-files-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    const std::string home = dir + "/home";
    ::setenv("LUMIVO_HOME", home.c_str(), 1);
    lv::Sandbox::setRoot(home);
    const std::string docs = lv::Sandbox::documentsPath();
    fs::create_directories(docs);
    lv::SettingsRegistry::registerDefaults();
    if (!generate(docs, videos, photos)) {
        std::fprintf(stderr, "bench_file_list: ffmpeg could not make the media\n");
        return 1;
    }
    std::printf("%d videos, %d photos in %s\n", videos, photos, docs.c_str());
    std::fflush(stdout);
    Result direct = inChild(false, docs);
    Result screen = inChild(true, docs);
    if (!direct.ok || !screen.ok) {
        std::fprintf(stderr, "bench_file_list: a run failed\n");
        return 1;
    }
    std::printf("%-8s %14s %12s %10s %10s  %s\n", "mode", "first screen s", "rows/s", "rows", "peak MB",
                "ms per page drawn (screen) or thumbnail made (direct): mean p50 p95 max");
    for (const auto& [name, r] : {std::pair<const char*, Result>{"direct", direct}, {"screen", screen}})
        std::printf("%-8s %14.3f %12.1f %10ld %10.1f  %7.2f %7.2f %7.2f %7.2f\n", name, r.firstScreen,
                    r.rowsPerSecond, r.rows, double(r.peakKB) / 1024, r.frameMeanMs, r.frameP50Ms, r.frameP95Ms,
                    r.frameMaxMs);
    std::printf("screen / direct: first screen %.2fx, rows per second %.2fx\n", screen.firstScreen / direct.firstScreen,
                screen.rowsPerSecond / direct.rowsPerSecond);
    if (!keep) fs::remove_all(dir);
    return 0;
}
