// Idle memory of the program serving a large library, against minidlna on
// the same files in the same run: the program started headless (as the
// README's run command starts it with --headless) with WorkAsServer on, a
// music library of 10,000 songs and a documents folder of 10,000 songs;
// minidlna with the same two folders. Once both have indexed their files and
// sit idle, the resident and the anonymous memory of each (Rss and Anonymous
// of /proc/PID/smaps_rollup) and the ratios; then again after every object
// of both folders has been browsed once from each, and both are idle again,
// and once more 35 s after the browsing.
//
//   tests/lan/lan-run.sh -- build/bench/bench_memory [count]
//
// BENCH_DETAIL=1 also prints where our resident memory lies (the mappings
// with the most of it) at each stage; BENCH_PROGRAM=path measures another
// build of the program (an earlier one, to compare).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"

extern char** environ;

namespace {

constexpr int kMinidlnaPort = 18200;
constexpr int kOurPort = 1314;
const char* kCds = "urn:schemas-upnp-org:service:ContentDirectory:1";
// The anonymous memory the program held here with 10,000 songs before this
// benchmark existed (55-59 MB): the goal is half of it.
constexpr double kEarlierAnonMiB = 57;

using benchsupport::run;

std::string soap(const std::string& control, const std::string& id, int start, int count, const std::string& dir) {
    std::ofstream(dir + "/body.xml")
        << "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Browse xmlns:u=\""
        << kCds << "\"><ObjectID>" << id << "</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag>"
        << "<Filter>*</Filter><StartingIndex>" << start << "</StartingIndex><RequestedCount>" << count
        << "</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>";
    return run("curl -s -m 60 -H 'Content-Type: text/xml; charset=\"utf-8\"' -H 'SOAPACTION: \"" + std::string(kCds) +
               "#Browse\"' --data-binary @" + dir + "/body.xml '" + control + "'");
}

long numberIn(const std::string& answer, const char* tag) {
    auto at = answer.find(std::string("<") + tag + ">");
    return at == std::string::npos ? -1 : std::atol(answer.c_str() + at + std::strlen(tag) + 2);
}

// The id of the minidlna container titled `title` below `parent`.
std::string minidlnaChild(const std::string& control, const std::string& parent, const std::string& title,
                          const std::string& dir) {
    std::string out = soap(control, parent, 0, 100, dir);
    for (auto [from, to] : {std::pair{"&lt;", "<"}, std::pair{"&gt;", ">"}, std::pair{"&quot;", "\""}})
        for (size_t at = 0; (at = out.find(from, at)) != std::string::npos;) out.replace(at, std::strlen(from), to);
    std::smatch m;
    if (std::regex_search(out, m, std::regex("<container id=\"([^\"]+)\"[^>]*>\\s*<dc:title>" + title + "</dc:title>")))
        return m[1];
    return {};
}

// Every object of a folder once, 500 a page; how many came back.
long browseAll(const std::string& control, const std::string& id, int total, const std::string& dir) {
    long returned = 0;
    for (int start = 0; start < total; start += 500)
        returned += std::max(0L, numberIn(soap(control, id, start, 500, dir), "NumberReturned"));
    return returned;
}

// Fields of /proc/PID/smaps_rollup in KiB ("Rss", "Anonymous", ...).
std::map<std::string, long> rollup(pid_t pid) {
    std::map<std::string, long> out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos || line.find("kB") == std::string::npos) continue;
        out[line.substr(0, colon)] = std::atol(line.c_str() + colon + 1);
    }
    return out;
}

long threads(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
    return 0;
}

// Our resident memory by mapping, the largest first: the heap, each
// anonymous mapping (thread stacks, arenas, pools), each file.
void printWhere(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line, name;
    std::map<std::string, std::pair<long, long>> byName; // rss, anonymous
    std::map<std::string, int> counts;
    while (std::getline(in, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            std::istringstream f(line);
            std::string range, perms, offset, dev, inode;
            f >> range >> perms >> offset >> dev >> inode;
            std::getline(f, name);
            name.erase(0, name.find_first_not_of(' '));
            if (name.empty()) name = "[anonymous " + perms + "]";
            ++counts[name];
        } else if (line.rfind("Rss:", 0) == 0) {
            byName[name].first += std::atol(line.c_str() + 4);
        } else if (line.rfind("Anonymous:", 0) == 0) {
            byName[name].second += std::atol(line.c_str() + 10);
        }
    }
    std::vector<std::pair<std::string, std::pair<long, long>>> rows(byName.begin(), byName.end());
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.second.first > b.second.first; });
    for (size_t i = 0; i < rows.size() && i < 25; ++i)
        std::printf("    %7ld KiB rss %7ld anon  %4d x %s\n", rows[i].second.first, rows[i].second.second,
                    counts[rows[i].first], rows[i].first.c_str());
}

// Waits until each process used less than 1% of a CPU over 2 s (5 minutes
// at most); false when one never settled.
bool waitIdle(const std::vector<pid_t>& pids) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<double> before;
        for (pid_t p : pids) before.push_back(benchsupport::processCpuMs(p));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        bool idle = true;
        for (size_t i = 0; i < pids.size(); ++i) idle = idle && benchsupport::processCpuMs(pids[i]) - before[i] < 20;
        if (idle) return true;
    }
    return false;
}

void printStage(const char* stage, pid_t ours, pid_t theirs) {
    auto a = rollup(ours), b = rollup(theirs);
    auto mib = [](long kib) { return double(kib) / 1024; };
    auto ratio = [](long x, long y) { return y > 0 ? double(x) / double(y) : 0.0; };
    std::printf("%-27s %10s %10s %8s\n", stage, "lumivo MB", "minidlna MB", "ratio");
    std::printf("%-16s %-10s %10.1f %10.1f %7.2fx\n", "", "rss", mib(a["Rss"]), mib(b["Rss"]),
                ratio(a["Rss"], b["Rss"]));
    std::printf("%-16s %-10s %10.1f %10.1f %7.2fx   (goal: lumivo <= %.1f MB)\n", "", "anonymous",
                mib(a["Anonymous"]), mib(b["Anonymous"]), ratio(a["Anonymous"], b["Anonymous"]), kEarlierAnonMiB / 2);
    std::printf("%-16s %-10s %10.1f %10.1f\n", "", "file-backed", mib(a["Rss"] - a["Anonymous"]),
                mib(b["Rss"] - b["Anonymous"]));
    std::printf("%-16s %-10s %10ld %10ld\n", "", "threads", threads(ours), threads(theirs));
    if (std::getenv("BENCH_DETAIL")) printWhere(ours);
}

// An ID3v2.3 tag of text frames, so that every song has its own title,
// artist, album and track.
std::string id3(const std::vector<std::pair<std::string, std::string>>& frames) {
    std::string body;
    for (auto& [id, text] : frames) {
        uint32_t size = uint32_t(text.size() + 1);
        body += id;
        for (int shift = 24; shift >= 0; shift -= 8) body += char((size >> shift) & 0xff);
        body += std::string("\0\0\0", 3); // flags, then ISO-8859-1
        body += text;
    }
    std::string head = "ID3";
    head += char(3);
    head += char(0);
    head += char(0);
    uint32_t n = uint32_t(body.size());
    for (int shift = 21; shift >= 0; shift -= 7) head += char((n >> shift) & 0x7f);
    return head + body;
}

} // namespace

int main(int argc, char** argv) {
    if (!benchsupport::startInsideLan()) return 2;
    int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    char tmpl[] = "/tmp/lumivo-bench-memory-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string home = dir + "/home", music = dir + "/Music", files = home + "/Documents/Many";
    std::filesystem::create_directories(music);
    std::filesystem::create_directories(files);
    std::filesystem::create_directories(home + "/Library/Preferences");
    std::ofstream(home + "/Library/Preferences/org.lumivo.Lumivo.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
           "<key>WorkAsServer</key><true/><key>DeviceName</key><string>Memory Box</string></dict></plist>\n";

    // One second of sound without tags, then each song with tags of its own:
    // 100 artists of 10 albums of 10 songs each (for 10,000).
    run("ffmpeg -y -v error -f lavfi -i sine=duration=1 -b:a 64k -map_metadata -1 -id3v2_version 0 -write_id3v1 0 '" +
        dir + "/s.mp3'");
    std::ifstream raw(dir + "/s.mp3", std::ios::binary);
    std::string sound((std::istreambuf_iterator<char>(raw)), {});
    for (int i = 0; i < count; ++i) {
        int artist = i / 100, album = i / 10, track = i % 10 + 1;
        std::string tagged = id3({{"TIT2", "Song " + std::to_string(i)},
                                  {"TPE1", "Artist " + std::to_string(artist)},
                                  {"TALB", "Album " + std::to_string(album)},
                                  {"TRCK", std::to_string(track)},
                                  {"TCON", "Genre " + std::to_string(artist % 20)}}) +
                             sound;
        std::ofstream(music + "/song" + std::to_string(i) + ".mp3", std::ios::binary) << tagged;
        std::ofstream(files + "/file" + std::to_string(i) + ".mp3", std::ios::binary) << tagged;
    }

    std::string version = run("minidlnad -V 2>&1");
    while (!version.empty() && version.back() == '\n') version.pop_back();
    const char* other = std::getenv("BENCH_PROGRAM");
    const std::string program = other && *other ? other : LUMIVO_PROGRAM;
    std::printf("ours: %s --headless, WorkAsServer on, %d songs in the music library and %d in a documents folder\n",
                program.c_str(), count, count);
    std::printf("anchor: minidlna (%s) on the same two folders, inotify off; CPUs allowed: %d\n", version.c_str(),
                benchsupport::allowedCpus());

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
        env.push_back(v);
    }
    env.push_back("LUMIVO_HOME=" + home);
    env.push_back("LUMIVO_MUSIC_DIR=" + music);
    env.push_back("LUMIVO_PHOTOS_DIR=" + dir + "/Pictures");
    env.push_back("LUMIVO_INTERFACE=veth0");
    const pid_t ours = benchsupport::spawnLogged(program, {program, "--headless"}, env, dir + "/lumivo.log");

    std::ofstream(dir + "/minidlna.conf") << "media_dir=A," << music << "\nmedia_dir=" << files << "\ndb_dir=" << dir
                                          << "/db\nport=" << kMinidlnaPort
                                          << "\nnetwork_interface=veth0\ninotify=no\n";
    const pid_t theirs = benchsupport::spawnLogged("minidlnad", {"minidlnad", "-f", dir + "/minidlna.conf", "-d", "-R", "-P",
                                                   dir + "/minidlna.pid"},
                                     std::vector<std::string>(environ, environ + [] {
                                         int n = 0;
                                         while (environ[n]) ++n;
                                         return n;
                                     }()),
                                     dir + "/minidlna.log");
    if (ours <= 0 || theirs <= 0) {
        std::printf("could not start %s\n", ours <= 0 ? "the program" : "minidlna");
        benchsupport::stopProcess(ours);
        benchsupport::stopProcess(theirs);
        return 1;
    }

    // Both have indexed every song: each folder lists all of them.
    std::string ourControl, theirControl = "http://192.0.2.10:" + std::to_string(kMinidlnaPort) + "/ctl/ContentDir";
    std::string theirMusic, theirFolder;
    bool ready = false;
    for (int i = 0; i < 1200 && !ready; ++i) {
        if (ourControl.empty()) {
            std::string xml = run("curl -s -m 5 http://192.0.2.10:" + std::to_string(kOurPort) + "/DeviceDescription.xml");
            std::smatch m;
            if (std::regex_search(xml, m,
                                  std::regex("ContentDirectory:1</serviceType>[\\s\\S]*?<controlURL>([^<]+)</controlURL>")))
                ourControl = "http://192.0.2.10:" + std::to_string(kOurPort) + m[1].str();
        }
        if (theirMusic.empty()) theirMusic = minidlnaChild(theirControl, "1", "All Music", dir);
        if (theirFolder.empty()) theirFolder = minidlnaChild(theirControl, "64", "Many", dir);
        ready = !ourControl.empty() && !theirMusic.empty() && !theirFolder.empty() &&
                numberIn(soap(ourControl, "0/Music/All Music", 0, 1, dir), "TotalMatches") >= count &&
                numberIn(soap(ourControl, "0/Files/Many", 0, 1, dir), "TotalMatches") >= count &&
                numberIn(soap(theirControl, theirMusic, 0, 1, dir), "TotalMatches") >= count &&
                numberIn(soap(theirControl, theirFolder, 0, 1, dir), "TotalMatches") >= count;
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (!ready) {
        std::printf("the servers did not list all %d songs (logs in %s)\n", count, dir.c_str());
        benchsupport::stopProcess(ours);
        benchsupport::stopProcess(theirs);
        return 1;
    }
    std::printf("both list %d songs and %d files\n", count, count);
    if (!waitIdle({ours, theirs})) std::printf("(one of them did not settle below 1%% of a CPU)\n");
    printStage("indexed, idle", ours, theirs);

    long a = browseAll(ourControl, "0/Music/All Music", count, dir) + browseAll(ourControl, "0/Files/Many", count, dir);
    long b = browseAll(theirControl, theirMusic, count, dir) + browseAll(theirControl, theirFolder, count, dir);
    std::printf("browsed every object once, 500 a page: %ld from lumivo, %ld from minidlna\n", a, b);
    const auto browsed = std::chrono::steady_clock::now();
    if (!waitIdle({ours, theirs})) std::printf("(one of them did not settle below 1%% of a CPU)\n");
    printStage("browsed, idle", ours, theirs);
    // The program lets its documents' kept answers go after 30 s without a browse.
    std::this_thread::sleep_until(browsed + std::chrono::seconds(35));
    if (!waitIdle({ours, theirs})) std::printf("(one of them did not settle below 1%% of a CPU)\n");
    printStage("browsed, 35 s later", ours, theirs);

    benchsupport::stopProcess(ours);
    benchsupport::stopProcess(theirs);
    if (!std::getenv("BENCH_KEEP")) std::filesystem::remove_all(dir);
    else std::printf("files kept in %s\n", dir.c_str());
    return 0;
}
