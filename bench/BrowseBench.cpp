// Browsing the built-in media server against minidlna on the same files, in
// one run: a folder of 10,000 documents files (songs, so that minidlna lists them) and "All Music" with 10,000
// songs, 30 and 500 objects a page, over SOAP on loopback. Prints the median
// latency per page and the peak memory of both (target: not slower per page).
//
// Run inside the test LAN (minidlna needs its namespace):
//   tests/lan/lan-run.sh -- build/bench/bench_browse [count]
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/foundation/HeapArenas.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/PLT_UPnP.h"
#include "platform/media/MPMediaLibrary.h"
#include "server/DocumentFileFacts.h"
#include "server/LVMediaServer.h"
#include "shell/LVDataCenter.h"
#include "shell/SettingsKeys.h"
#include "shell/SettingsRegistry.h"

extern char** environ;

namespace {

constexpr int kMinidlnaPort = 18200;
const char* kCds = "urn:schemas-upnp-org:service:ContentDirectory:1";

using benchsupport::run;

std::string browseBody(const std::string& id, int start, int count) {
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Browse xmlns:u=\"" +
           std::string(kCds) + "\"><ObjectID>" + id + "</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag>"
           "<Filter>*</Filter><StartingIndex>" + std::to_string(start) + "</StartingIndex><RequestedCount>" +
           std::to_string(count) + "</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>";
}

std::string soap(const std::string& control, const std::string& id, int start, int count, const std::string& dir,
                 std::string* time = nullptr) {
    std::ofstream(dir + "/body.xml") << browseBody(id, start, count);
    std::string out = run("curl -s -o '" + dir + "/answer.xml' -w '%{time_total}' -H 'Content-Type: text/xml; "
                          "charset=\"utf-8\"' -H 'SOAPACTION: \"" + std::string(kCds) + "#Browse\"' --data-binary @" +
                          dir + "/body.xml '" + control + "'");
    if (time) *time = out;
    if (std::getenv("BENCH_DETAIL")) {
        std::string d = run("curl -s -o /dev/null -w '%{time_connect} %{time_pretransfer} %{time_starttransfer} %{time_total} %{size_download}' -H 'Content-Type: text/xml; "
                          "charset=\"utf-8\"' -H 'SOAPACTION: \"" + std::string(kCds) + "#Browse\"' --data-binary @" +
                          dir + "/body.xml '" + control + "'");
        std::printf("detail %s %d %d: %s\n", control.c_str(), start, count, d.c_str());
    }
    std::ifstream in(dir + "/answer.xml");
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

long numberIn(const std::string& answer, const char* tag) {
    auto at = answer.find(std::string("<") + tag + ">");
    return at == std::string::npos ? -1 : std::atol(answer.c_str() + at + std::strlen(tag) + 2);
}

constexpr int kPagesTimed = 40;

// Median seconds per page over the folder, pages of `count` (every page, or
// every n-th so that at most kPagesTimed are asked); `objects` gets how many
// objects those pages returned in all (to check both answer alike).
double medianPage(const std::string& control, const std::string& id, int total, int count, const std::string& dir,
                  long* objects = nullptr) {
    std::vector<double> times;
    long returned = 0;
    // At most kPagesTimed pages, spread evenly over the folder.
    const int pages = (total + count - 1) / count;
    const int stride = std::max(1, (pages + kPagesTimed - 1) / kPagesTimed);
    for (int start = 0; start < total; start += stride * count) {
        std::string t;
        std::string answer = soap(control, id, start, count, dir, &t);
        returned += std::max(0L, numberIn(answer, "NumberReturned"));
        times.push_back(std::atof(t.c_str()));
    }
    if (objects) *objects = returned;
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

// A line of /proc/<pid>/status in KiB ("VmHWM:" the peak resident, "VmRSS:"
// the resident now); pid 0 is this process.
long statusKiB(pid_t pid, const char* field = "VmHWM:") {
    std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// Where this process's memory is at `stage` (the resident set as file pages
// and anonymous ones, and what the allocator holds in use and free).
void printMemory(const char* stage) {
    struct mallinfo2 mi = mallinfo2();
    std::printf("  memory %-16s resident %6ld KiB (anon %6ld, file %6ld), heap in use %6zu KiB, free %6zu KiB\n",
                stage, statusKiB(0, "VmRSS:"), statusKiB(0, "RssAnon:"), statusKiB(0, "RssFile:"),
                (mi.uordblks + mi.hblkhd) / 1024, mi.fordblks / 1024);
}

// The id of the minidlna container titled `title` below `parent`.
std::string minidlnaChild(const std::string& control, const std::string& parent, const std::string& title,
                          const std::string& dir) {
    std::string out = soap(control, parent, 0, 100, dir);
    for (auto [from, to] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""}}) {
        for (size_t at = 0; (at = out.find(from, at)) != std::string::npos;) out.replace(at, std::strlen(from), to);
    }
    std::smatch m;
    std::regex re("<container id=\"([^\"]+)\"[^>]*>\\s*<dc:title>" + title + "</dc:title>");
    if (std::regex_search(out, m, re)) return m[1];
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (!benchsupport::startInsideLan()) return 2;
    int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    // The heap as the program sets it up at launch.
    lv::limitHeapArenas();
    // The benchmark's own memory before the library and the server exist:
    // subtracted from the process's peak, so that ours is the server's alone,
    // as minidlna's is its own process's.
    const long before = statusKiB(0, "VmRSS:");
    printMemory("at start");
    char tmpl[] = "/tmp/lumivo-bench-browse-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string music = dir + "/Music", files = dir + "/home/Documents/Many";
    std::filesystem::create_directories(music);
    std::filesystem::create_directories(files);
    ::setenv("LUMIVO_HOME", (dir + "/home").c_str(), 1);
    ::setenv("LUMIVO_MUSIC_DIR", music.c_str(), 1);
    ::setenv("LUMIVO_PHOTOS_DIR", (dir + "/Pictures").c_str(), 1);
    lv::Sandbox::setRoot(dir + "/home");
    lv::SettingsRegistry::registerDefaults();
    run("ffmpeg -y -v error -f lavfi -i sine=duration=1 -b:a 64k '" + dir + "/s.mp3'");
    for (int i = 0; i < count; ++i) {
        std::filesystem::copy_file(dir + "/s.mp3", music + "/song" + std::to_string(i) + ".mp3");
        std::filesystem::copy_file(dir + "/s.mp3", files + "/file" + std::to_string(i) + ".mp3");
    }
    std::string version = run("minidlnad -V 2>&1");
    while (!version.empty() && version.back() == '\n') version.pop_back();
    std::printf("anchor: minidlna (%s), its own process: media_dir A (music) and a plain folder, inotify off, "
                "its database built before timing; %d songs and %d files, pages of 30 and 500 over SOAP\n",
                version.c_str(), count, count);
    std::printf("ours: the built-in media server in this process; its memory is this process's peak less the "
                "%ld KiB it held before the library and the server started; the heap in two arenas, as the program "
                "sets it at launch\n", before);
    std::printf("indexing %d songs...\n", count);
    lv::MPMediaLibrary::defaultMediaLibrary().waitForScans();
    lv::MPMediaLibrary::defaultMediaLibrary().scan();
    const long indexed = statusKiB(0, "VmRSS:");
    printMemory("indexed");

    PLT_UPnPObject upnp;
    lv::UserDefaults::standard().setBool(true, lv::SettingsKey::WorkAsServer);  // as a sharing program runs it
    LVMediaServer server("$");
    upnp.addDevice(&server);
    if (NPT_FAILED(upnp.start())) return 1;
    std::string xml = run("curl -s http://127.0.0.1:" + std::to_string(server.connect().GetPort()) + "/DeviceDescription.xml");
    std::smatch m;
    std::regex_search(xml, m, std::regex("ContentDirectory:1</serviceType>[\\s\\S]*?<controlURL>([^<]+)</controlURL>"));
    std::string ours = "http://127.0.0.1:" + std::to_string(server.connect().GetPort()) + m[1].str();
    const long started = statusKiB(0, "VmRSS:");
    printMemory("serving");

    std::ofstream(dir + "/minidlna.conf") << "media_dir=A," << music << "\nmedia_dir=" << files << "\ndb_dir=" << dir
                                          << "/db\nport=" << kMinidlnaPort
                                          << "\nnetwork_interface=veth0\ninotify=no\n";
    std::string conf = dir + "/minidlna.conf", pidFile = dir + "/minidlna.pid";
    std::vector<const char*> args = {"minidlnad", "-f", conf.c_str(), "-d", "-R", "-P", pidFile.c_str(), nullptr};
    pid_t minidlna = -1;
    std::string log = dir + "/minidlna.log";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawnp(&minidlna, "minidlnad", &fa, nullptr, const_cast<char**>(args.data()), environ) != 0) return 1;
    std::string theirs = "http://192.0.2.10:" + std::to_string(kMinidlnaPort) + "/ctl/ContentDir";
    std::printf("waiting for minidlna's scan...\n");
    // minidlna: "1" music, its "All Music" container; the files folder below "64" (Browse Folders).
    std::string theirMusic, theirFolder;
    for (int i = 0; i < 1200; ++i) {
        if (theirMusic.empty()) theirMusic = minidlnaChild(theirs, "1", "All Music", dir);
        if (theirFolder.empty()) theirFolder = minidlnaChild(theirs, "64", "Many", dir);
        if (!theirMusic.empty() && !theirFolder.empty() &&
            numberIn(soap(theirs, theirMusic, 0, 1, dir), "TotalMatches") >= count &&
            numberIn(soap(theirs, theirFolder, 0, 1, dir), "TotalMatches") >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Ours has indexed the documents' facts in the background since its start.
    lv::DocumentFileFacts::shared().waitForReadAhead();
    // Both servers are warmed alike before timing: one pass of 500-object
    // pages over each folder (minidlna's database pages and our index's
    // facts alike in memory, neither measured cold).
    // That pass is what a controller meets first once both have indexed
    // (ours counts an MP3's frames when a browse first meets the song):
    // printed too.
    double first[2][2] = {};
    int side = 0;
    for (const auto& [control, music, folder] :
         {std::tuple{ours, std::string("0/Music/All Music"), std::string("0/Files/Many")},
          std::tuple{theirs, theirMusic, theirFolder}}) {
        if (!music.empty()) first[side][0] = medianPage(control, music, count, 500, dir);
        if (!folder.empty()) first[side][1] = medianPage(control, folder, count, 500, dir);
        ++side;
    }
    std::printf("first pass, 500 a page: All Music %.2f / %.2f ms (%.2fx), files %.2f / %.2f ms (%.2fx)\n",
                first[0][0] * 1000, first[1][0] * 1000, first[1][0] > 0 ? first[0][0] / first[1][0] : 0.0,
                first[0][1] * 1000, first[1][1] * 1000, first[1][1] > 0 ? first[0][1] / first[1][1] : 0.0);
    // Rounds interleave the two servers, each case taking turns to go first;
    // the figure is the median of the rounds' medians.
    constexpr int kRounds = 3;
    std::printf("%-12s %6s %14s %14s %8s %16s\n", "folder", "page", "lumivo ms", "minidlna ms", "ratio",
                "objects (ours/theirs)");
    struct Case { const char* name; std::string ourId, theirId; };
    for (const Case& c : {Case{"All Music", "0/Music/All Music", theirMusic}, Case{"files", "0/Files/Many", theirFolder}}) {
        for (int page : {30, 500}) {
            std::vector<double> a, b;
            long ourObjects = 0, theirObjects = 0;
            for (int round = 0; round < kRounds; ++round) {
                auto ourRun = [&] { a.push_back(medianPage(ours, c.ourId, count, page, dir, &ourObjects)); };
                auto theirRun = [&] {
                    if (!c.theirId.empty()) b.push_back(medianPage(theirs, c.theirId, count, page, dir, &theirObjects));
                };
                if (round % 2) { theirRun(); ourRun(); } else { ourRun(); theirRun(); }
            }
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            double ma = a[a.size() / 2], mb = b.empty() ? 0 : b[b.size() / 2];
            std::printf("%-12s %6d %14.2f %14.2f %7.2fx %8ld/%ld\n", c.name, page, ma * 1000, mb * 1000,
                        mb > 0 ? ma / mb : 0.0, ourObjects, theirObjects);
            if (std::getenv("BENCH_DETAIL")) printMemory((std::string(c.name) + " " + std::to_string(page)).c_str());
        }
    }
    printMemory("after browsing");
    const long peak = statusKiB(0), ourPeak = peak - before, theirPeak = statusKiB(minidlna);
    std::printf("peak memory: lumivo %ld KiB, minidlna %ld KiB, ratio %.2fx\n", ourPeak, theirPeak,
                theirPeak > 0 ? double(ourPeak) / double(theirPeak) : 0.0);
    std::printf("  lumivo resident: %ld KiB before, %ld indexed, %ld serving, %ld after browsing; process peak %ld\n",
                before, indexed, started, statusKiB(0, "VmRSS:"), peak);
    kill(minidlna, SIGTERM);
    waitpid(minidlna, nullptr, 0);
    upnp.removeDevice(&server);
    upnp.stop();
    std::filesystem::remove_all(dir);
    return 0;
}
