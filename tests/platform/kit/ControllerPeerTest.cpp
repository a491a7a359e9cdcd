// The kit's media browser and media controller against real peers on the
// test LAN: minidlna browsed with BrowseSync, gmediarender driven through
// PLT_MediaController with a file our own HTTP server serves.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_HttpServer.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "platform/kit/PLT_MediaController.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/kit/PLT_SyncMediaBrowser.h"
#include "platform/kit/PLT_UPnP.h"
#include "tests/platform/kit/KitTestSupport.h"

namespace {

using kittest::env;
using kittest::Peer;
using kittest::slurp;
using kittest::TempDir;

// The arguments pass through the shell, so callers put paths in single quotes. True only when
// ffmpeg ran and exited with 0; -y overwrites without asking.
bool ffmpeg(const std::string& args) { return std::system(("ffmpeg -loglevel error -y " + args).c_str()) == 0; }

// Shared setup for tests with a peer in a second network namespace. A test first creates its
// browser or controller on cp_, then calls StartEngine, starts the peer and looks for it with
// Find, so the listener is in place before the first announcement. Reports arrive on loop_, which
// moves only while the test thread is inside Find, WaitFor or Take.
class PeerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A failure here skips the test body, but TearDown still runs and stops an engine that was
        // never started.
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        iface_ = env("LUMIVO_LAN_IFACE", "veth0");
        addr_ = env("LUMIVO_LAN_ADDR", "192.0.2.10");
        peerIface_ = env("LUMIVO_LAN_PEER_IFACE", "veth1");
        peerAddr_ = env("LUMIVO_LAN_PEER_ADDR", "192.0.2.11");
        // Has no usable default, so each test asserts that it is set before handing it to nsenter.
        peerPid_ = env("LUMIVO_LAN_PEER_PID", "");
        cp_ = PLT_CtrlPointReference(new PLT_CtrlPoint("upnp:rootdevice"));
        cp_->SetListenerLoop(&loop_);
    }
    // Kept out of SetUp so that a test can attach its browser or controller before any device is
    // heard.
    void StartEngine() {
        upnp_.AddCtrlPoint(cp_);
        ASSERT_EQ(upnp_.Start(), NPT_SUCCESS);
    }
    void TearDown() override { upnp_.Stop(); }
    // Searches for `target` until `found` or about `seconds` passed.
    bool Find(const char* target, const std::function<bool()>& found, int seconds) {
        // One search every three seconds, since multicast datagrams can get lost: 24 seconds give
        // up to eight. The division is whole, so less than 3 sends no search at all and only
        // evaluates `found`.
        for (int i = 0; i < seconds / 3 && !found(); ++i) {
            // The standard SSDP multicast address and port.
            cp_->Search(NPT_HttpUrl("239.255.255.250", 1900, "*"), target, 1, NPT_TimeStamp());
            // Returns as soon as the device shows up, so the three seconds are used in full only
            // when nothing came.
            loop_.runUntil(found, lv::seconds(3));
        }
        return found();
    }
    // `done` is evaluated repeatedly on the calling thread while the loop runs, so it must bear
    // being called many times.
    bool WaitFor(const std::function<bool()>& done, double seconds) { return loop_.runUntil(done, lv::seconds(seconds)); }

    // Our own address as the peer sees it; the media URL given to the renderer is built from it.
    std::string iface_, addr_;
    // The second host, where the peers run (minidlna sends its multicast
    // without loopback: on our own host we would never hear its bye-bye).
    std::string peerIface_, peerAddr_, peerPid_;
    lv::RunLoop loop_;
    PLT_UPnP upnp_;
    PLT_CtrlPointReference cp_;
};

// ---------------------------------------------------------------- minidlna

class Browser : public PLT_SyncMediaBrowser {
public:
    using PLT_SyncMediaBrowser::PLT_SyncMediaBrowser;
    // A test's locals are destroyed before TearDown stops the engine, so device reports could
    // still arrive at this point. Detaching here, and not in a base destructor, ends them while
    // the mutex, the lists and the overrides still exist.
    ~Browser() override { Detach(); }
    bool OnMSAdded(PLT_DeviceDataReference& device) override {
        std::lock_guard<std::mutex> lock(mutex);
        added.push_back(device->GetUUID().GetChars());
        return true;
    }
    void OnMSRemoved(PLT_DeviceDataReference& device) override {
        std::lock_guard<std::mutex> lock(mutex);
        removed.push_back(device->GetUUID().GetChars());
    }
    // Asks the browser's own map and not the `removed` list, so it tells whether the server can
    // still be used.
    bool Has(const std::string& uuid) {
        PLT_DeviceDataReference d;
        return FindMediaServer(uuid.c_str(), d);
    }
    // Guards `added` and `removed`. Public because the test locks it itself to compare the lists.
    std::mutex mutex;
    std::vector<std::string> added, removed;
};

// The (StartingIndex, RequestedCount) of every BrowseDirectChildren of `id` in minidlna's debug log.
std::vector<std::pair<int, int>> RequestsInLog(const std::string& log, const std::string& id) {
    std::vector<std::pair<int, int>> out;
    // A dollar sign in the id would mean end of input in the pattern, so it is escaped first: 64$1
    // becomes 64\$1. The filter may hold any text without a tag, but the elements must stand in
    // exactly this order.
    std::regex re("<ObjectID>" + std::regex_replace(id, std::regex(R"([$])"), R"(\$)") +
                  "</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag><Filter>[^<]*</Filter>"
                  "<StartingIndex>([0-9]+)</StartingIndex><RequestedCount>([0-9]+)</RequestedCount>");
    // A default-made iterator marks the end. Groups 1 and 2 are the start index and the count, so
    // a request for 30 entries from 60 gives {60, 30}.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
        out.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
    return out;
}

// Optional properties are returned only when the filter names them. The checks on artist, album,
// size, duration, resolution and album art below rely on this list.
constexpr const char* kAppFilter =
    "dc:date,upnp:genre,res,res@duration,res@size,res@resolution,upnp:albumArtURI,upnp:originalTrackNumber,"
    "upnp:album,upnp:artist,upnp:author,searchable,childCount";

TEST_F(PeerFixture, MinidlnaBrowsedInPages) {
    TempDir dir;
    // A folder of its own, so the source files next to it are not scanned and the total stays at
    // 75.
    const std::string media = dir.path() + "/media";
    std::filesystem::create_directories(media);
    std::filesystem::create_directories(dir.path() + "/db");
    // Three small files made here, each copied to 25 names: 75 in one folder.
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=size=64x64 -frames:v 1 '" + dir.path() + "/cover.jpg'"));
    // Puts the picture into the tag as front cover, without which there would be no album art to
    // check. Title, artist and album are compared with the browse result later.
    ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=440:duration=3 -i '" + dir.path() +
                       "/cover.jpg' -map 0:a -map 1:v -ac 1 -ar 22050 -c:a libmp3lame -b:a 32k -c:v copy "
                       "-id3v2_version 3 -metadata:s:v comment='Cover (front)' -metadata title=Tone "
                       "-metadata artist=Lumivo -metadata album=Tests '" + dir.path() + "/a.mp3'"));
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10 -t 2 -pix_fmt yuv420p -c:v libx264 '" + dir.path() +
                       "/v.mp4'"));
    // 80x60 differs from the video's 64x48, so mixed-up resolutions would show.
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=size=80x60 -frames:v 1 '" + dir.path() + "/p.jpg'"));
    for (int i = 0; i < 25; ++i) {
        char n[8];
        std::snprintf(n, sizeof n, "%02d", i);
        std::filesystem::copy_file(dir.path() + "/a.mp3", media + "/a" + n + ".mp3");
        std::filesystem::copy_file(dir.path() + "/v.mp4", media + "/v" + n + ".mp4");
        std::filesystem::copy_file(dir.path() + "/p.jpg", media + "/p" + n + ".jpg");
    }
    // Sizes are read from the files as encoded, because they depend on the ffmpeg build.
    const auto mp3Size = std::filesystem::file_size(dir.path() + "/a.mp3");
    const auto jpgSize = std::filesystem::file_size(dir.path() + "/p.jpg");
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // minidlnad reads the file.
    std::ofstream(dir.path() + "/minidlna.conf") << "media_dir=" << media << "\n"
                                                 << "db_dir=" << dir.path() << "/db\n"
                                                 << "log_dir=" << dir.path() << "\n"
                                                 << "port=8200\n"
                                                 << "network_interface=" << peerIface_ << "\n"
                                                 << "friendly_name=Kit Browse\n";
    ASSERT_FALSE(peerPid_.empty()) << "needs the second host of the test LAN";
    Browser browser(cp_);
    StartEngine();
    const std::string log = dir.path() + "/minidlna.out";
    // Only the network namespace is entered (-n), so the paths in the temporary folder are valid
    // for the peer too. -d keeps minidlnad in the foreground and makes it print the requests that
    // the log checks search for.
    Peer server({"nsenter", "-t", peerPid_, "-n", "minidlnad", "-f", dir.path() + "/minidlna.conf", "-d", "-R", "-P", dir.path() + "/minidlna.pid"},
                log);
    ASSERT_TRUE(server.started());

    PLT_DeviceDataReference device;
    auto found = [&] {
        // The map is locked for the whole walk because the engine may change it meanwhile. A match
        // is also stored in `device`, which the rest of the test uses.
        NPT_AutoLock lock(browser.GetMediaServersMap());
        for (auto& e : browser.GetMediaServersMap())
            if (e.GetValue()->GetFriendlyName().StartsWith("Kit Browse")) device = e.GetValue();
        return !device.IsNull();
    };
    ASSERT_TRUE(Find("urn:schemas-upnp-org:device:MediaServer:1", found, 24)) << slurp(log);
    {
        std::lock_guard<std::mutex> lock(browser.mutex);
        // Exactly one entry: answers to repeated searches must not add the same server again.
        EXPECT_EQ(browser.added, std::vector<std::string>{device->GetUUID().GetChars()});
    }

    // OnMSAdded answered true: the browser subscribes to the server's services.
    EXPECT_TRUE(WaitFor([&] { return slurp(log).find("SUBSCRIBE /evt/ContentDir") != std::string::npos; }, 10));

    // "Browse Folders" lists the media folder itself; wait until the scan is through.
    PLT_MediaObjectListReference list;
    // Polls with the metadata flag set, which returns the one object describing the folder instead
    // of its children. The failure test comes first, so `list` is not touched after an
    // unsuccessful call. During the scan the child count is still below 75.
    bool scanned = WaitFor([&] {
        if (NPT_FAILED(browser.BrowseSync(device, "64", list, true)) || list->GetItemCount() != 1) return false;
        auto* folder = dynamic_cast<PLT_MediaContainer*>(list->GetItem(0));
        return folder && folder->m_ChildrenCount == 75;
    }, 30);
    ASSERT_TRUE(scanned) << slurp(log);

    // A count of 0 means no limit, so the browser must keep asking until all 75 are there.
    ASSERT_EQ(browser.BrowseSync(device, "64", list, false, 0, 0, kAppFilter), NPT_SUCCESS);
    ASSERT_EQ(list->GetItemCount(), 75u);
    std::set<std::string> ids;
    for (const auto& o : *list) ids.insert(o->m_ObjectID);
    // A set drops duplicates, so 75 ids prove that no page overlapped another.
    EXPECT_EQ(ids.size(), 75u);
    // Pages of 30 start at 0, 30 and 60; the last is asked for in full but holds only 15. This has
    // to be checked before the next browse, as the log keeps growing and later requests for the
    // same folder would be counted too.
    EXPECT_EQ(RequestsInLog(slurp(log), "64"), (std::vector<std::pair<int, int>>{{0, 30}, {30, 30}, {60, 30}}));

    // A count caps the result; more than there is gives what there is.
    PLT_MediaObjectListReference some;
    ASSERT_EQ(browser.BrowseSync(device, "64", some, false, 0, 40, kAppFilter), NPT_SUCCESS);
    ASSERT_EQ(some->GetItemCount(), 40u);
    // The capped result must be the first 40 of the full one, in the same order.
    for (unsigned i = 0; i < 40; ++i) EXPECT_EQ(some->GetItem(i)->m_ObjectID, list->GetItem(i)->m_ObjectID);
    ASSERT_EQ(browser.BrowseSync(device, "64", some, false, 0, 100, kAppFilter), NPT_SUCCESS);
    EXPECT_EQ(some->GetItemCount(), 75u);

    // What the items carry.
    int audio = 0, video = 0, image = 0;
    for (const auto& o : *list) {
        ASSERT_FALSE(o->IsContainer());
        ASSERT_FALSE(o->m_Resources.empty()) << o->m_ObjectID;
        const PLT_MediaItemResource& res = o->m_Resources[0];
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The address must be the peer's, not ours.
        EXPECT_EQ(res.m_Uri.rfind("http://" + peerAddr_ + ":8200/", 0), 0u) << res.m_Uri;
        if (o->m_ObjectClass == "object.item.audioItem.musicTrack") {
            ++audio;
            EXPECT_EQ(o->m_Title, "Tone");
            ASSERT_FALSE(o->m_Artists.empty());
            EXPECT_EQ(o->m_Artists[0].name, "Lumivo");
            EXPECT_EQ(o->m_Album, "Tests");
            // The tone was made 3 seconds long, but the length reported for an MP3 may come out
            // shorter in whole seconds, so a range is accepted.
            EXPECT_TRUE(res.HasDuration() && res.m_Duration >= 1 && res.m_Duration <= 3) << res.m_Duration;
            EXPECT_EQ(res.m_Size, mp3Size);
            EXPECT_EQ(res.m_ProtocolInfo.GetContentType(), "audio/mpeg");
            ASSERT_FALSE(o->m_AlbumArts.empty());
            EXPECT_EQ(o->m_AlbumArts[0].uri.rfind("http://" + peerAddr_ + ":8200/AlbumArt/", 0), 0u);
        } else if (o->m_ObjectClass == "object.item.videoItem") {
            ++video;
            EXPECT_EQ(res.m_Resolution, "64x48");
            EXPECT_EQ(res.m_Duration, 2u);
            EXPECT_FALSE(o->m_Date.empty());
        } else if (o->m_ObjectClass == "object.item.imageItem.photo") {
            ++image;
            EXPECT_EQ(res.m_Resolution, "80x60");
            EXPECT_EQ(res.m_Size, jpgSize);
        }
    }
    // An object of an unexpected class is counted nowhere above, so these three totals also show
    // that each of the 75 was recognised.
    EXPECT_EQ(audio, 25);
    EXPECT_EQ(video, 25);
    EXPECT_EQ(image, 25);

    // minidlna says bye-bye when it ends: the server leaves the map.
    std::string uuid = device->GetUUID().GetChars();
    server.Stop();
    // On failure only the last 3000 characters of the log are printed, enough to see how the
    // server ended.
    EXPECT_TRUE(WaitFor([&] { return !browser.Has(uuid); }, 10)) << slurp(log).substr(slurp(log).size() > 3000 ? slurp(log).size() - 3000 : 0);
    std::lock_guard<std::mutex> lock(browser.mutex);
    EXPECT_EQ(browser.removed, std::vector<std::string>{uuid});
}

// ------------------------------------------------------------ gmediarender

// What the controller reports, kept for the test thread.
class Reports : public PLT_MediaControllerDelegate {
public:
    bool OnMRAdded(PLT_DeviceDataReference& device) override {
        std::lock_guard<std::mutex> lock(mutex_);
        added_.push_back(device->GetUUID().GetChars());
        return true;
    }
    void OnMRRemoved(PLT_DeviceDataReference& device) override {
        std::lock_guard<std::mutex> lock(mutex_);
        removed_.push_back(device->GetUUID().GetChars());
    }
    void OnMRStateVariablesChanged(PLT_Service* service, NPT_List<PLT_StateVariable*>* vars) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each changed variable is kept as "Name=value", for example "TransportState=PLAYING", the
        // form SawEvent compares with. The value is looked up in the service by name.
        for (PLT_StateVariable* v : *vars) {
            NPT_String value;
            service->GetStateVariableValue(v->GetName().GetChars(), value);
            events_.push_back(v->GetName().std() + "=" + value.std());
        }
    }
    void OnGetTransportInfoResult(NPT_Result r, PLT_DeviceDataReference&, PLT_TransportInfo* info, void*) override {
        Done("GetTransportInfo", r, info ? info->cur_transport_state.std() : "");
    }
    void OnGetPositionInfoResult(NPT_Result r, PLT_DeviceDataReference&, PLT_PositionInfo* info, void*) override {
        // Does not go through Done, which would lock the same mutex again. Storing the position
        // and the result under one lock means that whoever takes this answer finds its position
        // already in place.
        std::lock_guard<std::mutex> lock(mutex_);
        if (info) position_ = *info;
        results_.push_back({"GetPositionInfo", r, info ? std::to_string(info->rel_time.ToNanos()) : ""});
    }
    void OnGetMediaInfoResult(NPT_Result r, PLT_DeviceDataReference&, PLT_MediaInfo* info, void*) override {
        Done("GetMediaInfo", r, info ? info->cur_uri.std() : "");
    }
    void OnGetCurrentTransportActionsResult(NPT_Result r, PLT_DeviceDataReference&, PLT_StringList* actions,
                                            void*) override {
        // A semicolon follows every name, the last one too, so the test can search for a name
        // together with its end.
        std::string joined;
        if (actions)
            for (const auto& a : *actions) joined += a.std() + ";";
        Done("GetCurrentTransportActions", r, joined);
    }
    void OnSetAVTransportURIResult(NPT_Result r, PLT_DeviceDataReference&, void*) override { Done("SetAVTransportURI", r); }
    void OnPlayResult(NPT_Result r, PLT_DeviceDataReference&, void*) override { Done("Play", r); }
    void OnPauseResult(NPT_Result r, PLT_DeviceDataReference&, void*) override { Done("Pause", r); }
    void OnStopResult(NPT_Result r, PLT_DeviceDataReference&, void*) override { Done("Stop", r); }
    void OnSeekResult(NPT_Result r, PLT_DeviceDataReference&, void*) override { Done("Seek", r); }
    void OnSetVolumeResult(NPT_Result r, PLT_DeviceDataReference&, void*) override { Done("SetVolume", r); }
    void OnGetVolumeResult(NPT_Result r, PLT_DeviceDataReference&, const char* channel, NPT_UInt32 volume,
                           void*) override {
        // Both values go into one string: 35 on Master becomes "Master:35".
        Done("GetVolume", r, std::string(channel) + ":" + std::to_string(volume));
    }

    struct Result {
        std::string action;
        NPT_Result result;
        // What the answer carried, as text; empty for actions that bring back nothing but a
        // result.
        std::string value;
    };
    // Runs `loop` (where the controller reports) until an answer to `action` came.
    bool Take(lv::RunLoop& loop, const std::string& action, Result& out, int seconds = 10) {
        // Locks only for the length of one look. The mutex must be free while the loop runs, or
        // the callbacks delivered there could not store their results.
        auto find = [&]() -> long {
            std::lock_guard<std::mutex> lock(mutex_);
            for (size_t i = 0; i < results_.size(); ++i)
                if (results_[i].action == action) return static_cast<long>(i);
            return -1;
        };
        if (!loop.runUntil([&] { return find() >= 0; }, lv::seconds(seconds))) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        // Looks again under the lock that also covers the removal. The entry seen by `find` is
        // still there, because nothing but Take erases results.
        long i = -1;
        for (size_t k = 0; k < results_.size() && i < 0; ++k)
            if (results_[k].action == action) i = static_cast<long>(k);
        out = results_[static_cast<size_t>(i)];
        // A taken answer is gone, so the next Take for the same action waits for a newer one.
        // Among several the oldest goes first.
        results_.erase(results_.begin() + i);
        return true;
    }
    // Events are never removed, so this says that a value was reported at some time, not that it
    // still holds.
    bool SawEvent(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(events_.begin(), events_.end(), text) != events_.end();
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    bool Removed(const std::string& uuid) {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::find(removed_.begin(), removed_.end(), uuid) != removed_.end();
    }
    PLT_PositionInfo Position() {
        std::lock_guard<std::mutex> lock(mutex_);
        return position_;
    }

private:
    // Locks the mutex itself, so it must not be called by code that already holds it.
    void Done(const char* action, NPT_Result r, std::string value = "") {
        std::lock_guard<std::mutex> lock(mutex_);
        results_.push_back({action, r, std::move(value)});
    }
    std::mutex mutex_;
    std::vector<std::string> added_, removed_, events_;
    std::vector<Result> results_;
    PLT_PositionInfo position_;
};

TEST_F(PeerFixture, GmediarenderDrivenByTheController) {
    TempDir dir;
    // Twenty seconds are enough for the position checks to run while the tone is still playing.
    ASSERT_TRUE(ffmpeg("-f lavfi -i sine=frequency=440:duration=20 -ac 1 -ar 44100 -c:a libmp3lame -b:a 64k '" +
                       dir.path() + "/tone.mp3'"));
    PLT_HttpServer files(NPT_IpAddress::Any, 0);
    // The handler reads `dir` by reference. `dir` is declared before the server and so outlives
    // it.
    files.AddRequestHandler("/media/tone.mp3", [&](NPT_HttpRequest& req, const NPT_HttpRequestContext& ctx,
                                                   NPT_HttpResponse& resp) {
        return PLT_HttpServer::ServeFile(req, ctx, resp, (dir.path() + "/tone.mp3").c_str());
    });
    ASSERT_EQ(files.Start(), NPT_SUCCESS);
    const std::string uri = "http://" + addr_ + ":" + std::to_string(files.GetPort()) + "/media/tone.mp3";

    Reports reports;
    PLT_MediaController controller(cp_, &reports);
    StartEngine();
    // Given to gmediarender with -u, so the search below accepts this renderer and no other on the
    // network.
    const std::string uuid = "5e7a1c2b-3d4f-4a6b-8c9d-0e1f2a3b4c5d";
    const std::string log = dir.path() + "/gmediarender.log";
    ASSERT_FALSE(peerPid_.empty()) << "needs the second host of the test LAN";
    // sync=true makes the sink consume the sound in real time without a sound device. Otherwise
    // the file would run through at once and the position could not be followed.
    Peer renderer({"nsenter", "-t", peerPid_, "-n", "gmediarender", "-f", "Kit Renderer", "-u", uuid, "-I",
                   peerIface_, "--gstout-audiopipe",
                   "fakesink sync=true", "--gstout-videopipe", "fakesink sync=true"},
                  log);
    ASSERT_TRUE(renderer.started());
    ASSERT_TRUE(kittest::rendererReady(renderer, log));
    PLT_DeviceDataReference device;
    ASSERT_TRUE(Find("urn:schemas-upnp-org:device:MediaRenderer:1",
                     [&] { return NPT_SUCCEEDED(controller.FindRenderer(uuid.c_str(), device)); }, 24))
        << slurp(log);

    // Its sinks came with GetProtocolInfo: of an item whose first resource it
    // cannot take, the second is chosen.
    NPT_String sinks;
    // The sinks arrive some time after the device itself, and FindBestResource cannot choose
    // before they are known.
    ASSERT_TRUE(WaitFor([&] { return NPT_SUCCEEDED(controller.GetProtocolInfoSink(uuid.c_str(), sinks)); }, 10));
    EXPECT_TRUE(sinks.Contains("audio/mpeg")) << sinks.GetChars();
    PLT_MediaItem item;
    item.m_ObjectID = "tone";
    item.m_ParentID = "0";
    item.m_Title = "Tone";
    item.m_ObjectClass = "object.item.audioItem.musicTrack";
    PLT_MediaItemResource odd, mp3;
    odd.m_Uri = uri + ".xyz";
    odd.m_ProtocolInfo = PLT_ProtocolInfo("http-get:*:application/x-lumivo-unknown:*");
    mp3.m_Uri = uri;
    mp3.m_ProtocolInfo = PLT_ProtocolInfo::GetProtocolInfo("tone.mp3");
    // The unusable resource stands first, so an index of 1 shows that the types were compared and
    // not simply the first entry taken.
    item.m_Resources = {odd, mp3};
    // Built last, because it describes the item with the resources just assigned.
    item.m_Didl = PLT_Didl::BuildDidl(item);
    NPT_Cardinal index = 99;
    ASSERT_EQ(controller.FindBestResource(device, item, index), NPT_SUCCESS);
    EXPECT_EQ(index, 1u);

    Reports::Result r;
    ASSERT_EQ(controller.SetAVTransportURI(device, 0, item.m_Resources[index].m_Uri.c_str(), item.m_Didl.c_str(),
                                           nullptr),
              NPT_SUCCESS);
    ASSERT_TRUE(reports.Take(loop_, "SetAVTransportURI", r));
    EXPECT_EQ(r.result, NPT_SUCCESS);
    ASSERT_EQ(controller.Play(device, 0, "1", nullptr), NPT_SUCCESS);
    ASSERT_TRUE(reports.Take(loop_, "Play", r));
    // If the renderer died, the message says how it ended before showing its log.
    ASSERT_EQ(r.result, NPT_SUCCESS) << (renderer.running() ? "" : "gmediarender " + renderer.ended() + ":\n")
                                     << slurp(log);

    // PLAYING arrives as its own variable out of the AVTransport LastChange.
    auto playing = [&] { return reports.SawEvent("TransportState=PLAYING"); };
    EXPECT_TRUE(WaitFor(playing, 15)) << ::testing::PrintToString(reports.Events());
    // Asked only after the PLAYING event, as a renderer may still be in transition right after
    // Play succeeds.
    controller.GetTransportInfo(device, 0, nullptr);
    ASSERT_TRUE(reports.Take(loop_, "GetTransportInfo", r));
    EXPECT_EQ(r.value, "PLAYING");
    controller.GetMediaInfo(device, 0, nullptr);
    ASSERT_TRUE(reports.Take(loop_, "GetMediaInfo", r));
    EXPECT_EQ(r.value, uri);
    controller.GetCurrentTransportActions(device, 0, nullptr);
    ASSERT_TRUE(reports.Take(loop_, "GetCurrentTransportActions", r));
    EXPECT_EQ(r.result, NPT_SUCCESS);
    // gmediarender names them in capitals.
    EXPECT_TRUE(NPT_String(r.value.c_str()).Contains("Pause;", true)) << r.value;

    // The position moves while it plays.
    auto position = [&] {
        // Sends one query and waits for its answer, so Position() afterwards is the fresh value.
        // It also overwrites `r`.
        controller.GetPositionInfo(device, 0, nullptr);
        EXPECT_TRUE(reports.Take(loop_, "GetPositionInfo", r));
        return reports.Position();
    };
    NPT_Int64 first = position().rel_time.ToNanos();
    PLT_PositionInfo later;
    // Up to 40 queries, 100 ms apart, ending as soon as the position is one second past `first`:
    // from 0.4 s, for example, at 1.4 s.
    for (int i = 0; i < 40; ++i) {
        later = position();
        if (later.rel_time.ToNanos() >= first + 1000000000LL) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The loop may also have run out of tries, so the condition is checked once more here.
    EXPECT_GE(later.rel_time.ToNanos(), first + 1000000000LL);
    // Times are in nanoseconds: 20 seconds, with one second of tolerance on either side for the
    // encoder and the renderer's estimate.
    EXPECT_GE(later.track_duration.ToNanos(), 19000000000LL);
    EXPECT_LE(later.track_duration.ToNanos(), 21000000000LL);

    controller.Pause(device, 0, nullptr);
    ASSERT_TRUE(reports.Take(loop_, "Pause", r));
    EXPECT_EQ(r.result, NPT_SUCCESS) << slurp(log);
    // Waiting for the pause matters for the seek below: a paused position stays where it is, so a
    // late query still finds it near two seconds.
    EXPECT_TRUE(WaitFor([&] { return reports.SawEvent("TransportState=PAUSED_PLAYBACK"); }, 10));

    controller.Seek(device, 0, "REL_TIME", "00:00:02", nullptr);
    ASSERT_TRUE(reports.Take(loop_, "Seek", r));
    EXPECT_EQ(r.result, NPT_SUCCESS);
    // A renderer settles after a seek in its own time, more so on a slow
    // machine: ask a quarter of a second apart, for up to 15 s.
    bool atTwo = false;
    // The deadline is fixed once, at the start. It is tested after the query, so at least one
    // position is always read.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15); !atTwo;) {
        NPT_Int64 ns = position().rel_time.ToNanos();
        // Accepts 1.9 to 2.6 seconds for the target of 2, as a seek may land on a nearby frame.
        atTwo = ns >= 1900000000LL && ns <= 2600000000LL;
        if (atTwo || std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(atTwo) << reports.Position().rel_time.ToNanos();

    controller.SetVolume(device, 0, "Master", 35, nullptr);
    ASSERT_TRUE(reports.Take(loop_, "SetVolume", r));
    EXPECT_EQ(r.result, NPT_SUCCESS);
    controller.GetVolume(device, 0, "Master", nullptr);
    ASSERT_TRUE(reports.Take(loop_, "GetVolume", r));
    EXPECT_EQ(r.result, NPT_SUCCESS);
    // Reads back the 35 set just before, together with the channel it was asked for.
    EXPECT_EQ(r.value, "Master:35");
    // RenderingControl's LastChange carries it too, as the Master channel's Volume.
    EXPECT_TRUE(WaitFor([&] { return reports.SawEvent("Volume=35"); }, 10))
        << ::testing::PrintToString(reports.Events());

    controller.Stop(device, 0, nullptr);
    ASSERT_TRUE(reports.Take(loop_, "Stop", r));
    EXPECT_EQ(r.result, NPT_SUCCESS);
    controller.GetTransportInfo(device, 0, nullptr);
    ASSERT_TRUE(reports.Take(loop_, "GetTransportInfo", r));
    // Only the state after Stop is compared, as the renderer itself reports it.
    EXPECT_EQ(r.value, "STOPPED");

    // An action the service does not describe is refused before anything is sent.
    PLT_DeviceDataReference none;
    // The device reference is empty here, and the error comes straight from the call, so no answer
    // is awaited.
    EXPECT_EQ(controller.Play(none, 0, "1", nullptr), NPT_ERROR_INVALID_PARAMETERS);

    // Ended, it says bye-bye: the controller lets it go.
    renderer.Stop();
    EXPECT_TRUE(WaitFor([&] { return reports.Removed(uuid); }, 10));
    PLT_DeviceDataReference gone;
    // Beyond the callback, the lookup by UUID must fail as well.
    EXPECT_NE(controller.FindRenderer(uuid.c_str(), gone), NPT_SUCCESS);
    files.Stop();
}

} // namespace
