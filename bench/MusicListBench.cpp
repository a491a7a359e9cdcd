// The music lists over a generated library of songs with artwork (10,000 by
// default): the first load of "All Music" and of "Artists" (sections by the
// collation, rows in them) against sorting the same titles, or artist names,
// with ICU's collator in the same run; the time until each list's first
// screen is drawn; then "All Music" scrolled like a fling, one frame at a
// time (layout and drawing of the whole window at the screen's scale), with
// the rows shown per second (each new row's artwork is decoded and made a
// thumbnail as it comes into view), the median and 95th percentile of the
// frame times against one frame of a 60 Hz display, and the peak memory.
//
//   bench_music_list [--songs N] [--scroll-rows N] [--step POINTS] [--dir DIR] [--keep]
#include <sys/resource.h>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "library/screens/LVMusicTabBarController.h"
#include "library/screens/LVMusicViewController.h"
#include "library/screens/MPMediaItemInfo.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MPMediaLibrary.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "shell/LVDataCenter.h"
#include "shell/LVNavigationController.h"
#include "shell/SettingsRegistry.h"
#include "tests/platform/media/MusicFixture.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

double since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// Names that spread over the whole index: Latin initials, accented ones,
// digits and punctuation.
std::string makeName(std::mt19937& rng, int words) {
    static const char* initials[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N",
                                     "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "Ä", "Ö",
                                     "É", "Ü", "Ç", "1", "9", "(", "The ", "Ø", "Š", "Ł"};
    static const char* syllables[] = {"la", "mor", "ven", "ti", "sa", "ro", "kel", "an", "dri", "pos",
                                      "ü", "é", "qua", "nox", "ber", "li", "tu", "gra", "ess", "ya"};
    std::uniform_int_distribution<std::size_t> ini(0, std::size(initials) - 1), syl(0, std::size(syllables) - 1);
    std::uniform_int_distribution<int> len(1, 3);
    std::string out = initials[ini(rng)];
    for (int w = 0; w < words; ++w) {
        if (w) out += " ";
        int n = len(rng);
        for (int i = 0; i < n; ++i) out += syllables[syl(rng)];
    }
    return out;
}

// Copies of one MP3 with an embedded cover, each retagged: `songs` titles,
// an artist for every 16 songs, an album for every 8.
bool generate(const std::string& music, int songs) {
    std::string seeds = music + "/../seeds";
    fs::create_directories(seeds);
    std::string cover = seeds + "/cover.jpg";
    lv::test::makeCover(cover, "orange", 300, 300);
    lv::test::makeSong(seeds, lv::test::kRecipes[4], cover, 0.3, "seed");
    std::mt19937 rng(75);
    std::vector<std::string> artists;
    for (int a = 0; a < songs / 16 + 1; ++a) artists.push_back(makeName(rng, 1));
    for (int i = 0; i < songs; ++i) {
        std::string dir = music + "/" + std::to_string(i / 100);
        fs::create_directories(dir);
        std::string file = dir + "/" + std::to_string(i) + ".mp3";
        fs::copy_file(seeds + "/song.mp3", file, fs::copy_options::overwrite_existing);
        lv::test::retag(file, {makeName(rng, 2), artists[std::size_t(i / 16)], makeName(rng, 1) + " " + std::to_string(i / 8),
                               "", "", "", ""});
    }
    return true;
}

double icuSortSeconds(std::vector<std::string> names, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::forLanguageTag(locale, status), status));
    if (U_FAILURE(status)) return -1;
    Steady::time_point t = Steady::now();
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        UErrorCode s = U_ZERO_ERROR;
        return collator->compareUTF8(a, b, s) == UCOL_LESS;
    });
    return since(t);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

struct Shown {
    std::shared_ptr<LVMusicTabBarController> tabs;
    LVMusicViewController* list = nullptr;
    double firstScreen = 0;
};

// A list in the music tabs on the headless phone, drawn once.
Shown show(lv::MPMediaLibrary& library, long groupType) {
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    Shown s;
    Steady::time_point t = Steady::now();
    auto list = std::make_shared<LVMusicViewController>();
    list->setGroupType(groupType);
    list->setMediaLibrary(library);
    s.tabs = std::make_shared<LVMusicTabBarController>();
    s.tabs->setViewControllers({list});
    auto nav = std::make_shared<lv::LVNavigationController>(std::make_shared<lv::UIViewController>());
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    nav->pushViewController(s.tabs, false);
    lv::RunLoop::main().advance(lv::seconds(0.5));
    window.layoutIfNeeded();
    lv::UIViewRenderer::imageOfView(window);
    s.firstScreen = since(t);
    s.list = list.get();
    return s;
}

} // namespace

int main(int argc, char** argv) {
    int songs = 10000, scrollRows = 2000;
    double step = 60;
    std::string dir;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--songs" && i + 1 < argc) songs = std::atoi(argv[++i]);
        else if (a == "--scroll-rows" && i + 1 < argc) scrollRows = std::atoi(argv[++i]);
        else if (a == "--step" && i + 1 < argc) step = std::atof(argv[++i]);
        else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--keep") keep = true;
        else {
            std::fprintf(stderr,
                         "usage: bench_music_list [--songs N] [--scroll-rows N] [--step POINTS] [--dir DIR] [--keep]\n");
            return 2;
        }
    }
    bool made = dir.empty();
    if (made) {
        char tmpl[] = "/tmp/lumivo-bench-music-list-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    const std::string home = dir + "/home", music = dir + "/Music";
    ::setenv("LUMIVO_HOME", home.c_str(), 1);
    lv::Sandbox::setRoot(home);
    lv::SettingsRegistry::registerDefaults();
    lv::Log::setLevel(lv::LogLevel::Warning);
    const std::string language = "en-US";
    lv::UserDefaults::standard().setObject(lv::Value(lv::Array{lv::Value(language)}), "AppleLanguages");
    if (!fs::exists(music)) {
        Steady::time_point t = Steady::now();
        generate(music, songs);
        std::printf("generated %d songs in %.1f s\n", songs, since(t));
    }
    lv::MPMediaLibrary library(music, dir + "/index.sqlite");
    Steady::time_point scanned = Steady::now();
    library.scan();
    auto contents = library.contents();
    std::printf("library: %zu songs, %zu artists (scan %.1f s), %d CPUs\n", contents->songs.size(),
                contents->artists.size(), since(scanned), benchsupport::allowedCpus());
    std::fflush(stdout);

    lv::ManualClock clock;
    lv::RunLoop::main().setClock(&clock);
    lv::ScreenModel::apply(lv::DeviceProfile::phone());
    LVMusicTabBarController::registerScenes();

    // The reference: the same names sorted by ICU's collator.
    std::vector<std::string> titles, artistNames;
    for (const auto& s : contents->songs) titles.push_back(s.title());
    for (const auto& c : contents->artists) artistNames.push_back(lv::getArtist(c));
    const double sortTitles = icuSortSeconds(titles, language), sortArtists = icuSortSeconds(artistNames, language);

    // First loads, each on a list of its own (the collation is made by the first).
    double load[2] = {0, 0};
    const long groups[2] = {LVMusicViewController::kGroupSongs, LVMusicViewController::kGroupArtists};
    for (int g = 0; g < 2; ++g) {
        LVMusicViewController list;
        list.setGroupType(groups[g]);
        list.setMediaLibrary(library);
        Steady::time_point t = Steady::now();
        list.loadMediaItems();
        load[g] = since(t);
    }
    Shown artists = show(library, LVMusicViewController::kGroupArtists);
    const double artistsScreen = artists.firstScreen;
    artists = {};
    // The same screen over 30 songs: what opening it costs whatever its size.
    const std::string small = dir + "/Music30";
    if (!fs::exists(small)) generate(small, 30);
    lv::MPMediaLibrary smallLibrary(small, "");
    smallLibrary.scan();
    const double smallScreen = show(smallLibrary, LVMusicViewController::kGroupSongs).firstScreen;
    Shown all = show(library, LVMusicViewController::kGroupSongs);

    std::printf("\n%-10s %8s %12s %14s %16s %10s\n", "list", "rows", "first load s", "ICU sort s", "load / sort", "screen s");
    std::printf("%-10s %8zu %12.4f %14.4f %15.2fx %10.3f\n", "All Music", titles.size(), load[0], sortTitles,
                load[0] / sortTitles, all.firstScreen);
    std::printf("%-10s %8zu %12.4f %14.4f %15.2fx %10.3f\n", "Artists", artistNames.size(), load[1], sortArtists,
                load[1] / sortArtists, artistsScreen);
    std::printf("All Music opened: %zu songs %.3f s, 30 songs %.3f s: %.2fx; goal 0.300 s (%s)\n", titles.size(),
                all.firstScreen, smallScreen, all.firstScreen / smallScreen, all.firstScreen <= 0.3 ? "within" : "over");

    // The fling: `step` points a frame through the first `scrollRows` rows.
    lv::UIWindow& window = *lv::UIApplication::sharedApplication().keyWindow();
    lv::UITableView& table = all.list->tableView();
    const double rowHeight = LVMusicViewController::rowHeight();
    const double end = std::min(table.contentSize().height - table.bounds().height(), scrollRows * rowHeight);
    const lv::Bitmap* placeholder =
        lv::LVDataCenter::sharedInstance().thumbnailForCellOfType(std::string("cell.music")).CGImage();
    std::vector<double> frames;
    std::set<lv::NSIndexPath> seen;
    std::size_t withArtwork = 0;
    Steady::time_point scroll = Steady::now();
    for (double y = table.contentOffset().y; y < end; y += step) {
        Steady::time_point f = Steady::now();
        table.setContentOffset({0, y}, false);
        window.layoutIfNeeded();
        lv::UIViewRenderer::imageOfView(window);
        frames.push_back(since(f) * 1000);
        for (const lv::NSIndexPath& ip : table.indexPathsForVisibleRows())
            if (seen.insert(ip).second)
                if (auto* cell = table.cellForRowAtIndexPath(ip); cell && cell->imageView().image() &&
                                                                     cell->imageView().image().CGImage() != placeholder)
                    ++withArtwork;
    }
    const double scrollSeconds = since(scroll);
    struct rusage use {};
    getrusage(RUSAGE_SELF, &use);

    const double p50 = percentile(frames, 0.5), p95 = percentile(frames, 0.95);
    std::printf("\nscroll: %zu frames of %.0f pt, %zu rows shown (%zu with their artwork) in %.2f s: %.1f rows/s\n",
                frames.size(), step, seen.size(), withArtwork, scrollSeconds, double(seen.size()) / scrollSeconds);
    std::printf("frame (layout + draw at scale %.0f): median %.2f ms, 95th percentile %.2f ms, max %.2f ms; "
                "95th / 16.7 ms frame = %.2f (%s)\n",
                lv::UIScreen::mainScreen().scale(), p50, p95, percentile(frames, 1.0), p95 / (1000.0 / 60),
                p95 <= 16.0 ? "within" : "over");
    std::printf("peak memory: %.1f MB\n", double(use.ru_maxrss) / 1024);

    all = {};
    lv::UIApplication::sharedApplication().disconnectAllScenes();
    lv::RunLoop::main().setClock(nullptr);
    if (made && !keep) fs::remove_all(dir);
    return 0;
}
