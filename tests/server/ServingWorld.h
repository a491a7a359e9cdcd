#pragma once
// A running built-in media server over music, photo and documents folders
// made by ffmpeg in the test: songs (an MP3, a song whose file is gone, a
// playlist of both), photos (a landscape JPEG, a GIF, a PNG), a portrait
// video, and documents files. Made once per test program, in the test LAN.
#include <filesystem>
#include <memory>
#include <string>

#include "library/LVAssetHelper.h"
#include "library/LVMusicHelper.h"
#include "platform/kit/PLT_UPnP.h"
#include "platform/media/MPMediaLibrary.h"
#include "platform/media/PHFetchResult.h"
#include "platform/media/PhotoLibrary.h"
#include "server/LVMediaServer.h"
#include "shell/LVDataCenter.h"
#include "tests/platform/kit/KitTestSupport.h"
#include "tests/server/ServerTestWorld.h"

// Reaches the delegate's locks, as a conversion holding them would.
struct LVMediaServerDelegateTestAccess {
    static std::timed_mutex& serveLock(LVMediaServerDelegate& d) { return d.m_ServeLock; }
    static std::optional<std::string> listedChildPath(const std::string& folder, const lv::FolderContentEntry& entry) {
        return LVMediaServerDelegate::ListedChildPath(folder, entry, nullptr);
    }
    // The documents' kept answer texts and whether `name` of `folder` has its stat kept.
    static std::size_t keptTextBytes(LVMediaServerDelegate& d) { return d.m_FileTexts.bytes(); }
    static bool statKept(LVMediaServerDelegate& d, const std::string& folder, const std::string& name) {
        struct stat st {};
        return d.m_FolderWatch.statOf(folder, name, st);
    }
    static void setDocumentsQuiet(LVMediaServerDelegate& d, std::chrono::nanoseconds quiet) {
        d.m_DocumentsQuiet.store(quiet.count());
    }
    static std::string lastServedPath(LVMediaServerDelegate& d) {
        std::lock_guard<std::mutex> lock(d.m_CacheLock);
        return d.m_LastServedPath.std();
    }
};

namespace servertest {

inline void sh(const std::string& cmd) {
    std::string out;
    if (kittest::run(cmd + " 2>&1", out) != 0) throw std::runtime_error(cmd + "\n" + out);
}

struct ServingWorld {
    World& world = World::get();
    std::string docs;
    PLT_UPnPObject upnp;
    std::unique_ptr<LVMediaServer> server;

    static ServingWorld& get() {
        static ServingWorld* w = [] {
            auto* s = new ServingWorld;
            s->make();
            return s;
        }();
        return *w;
    }

    void make() {
        const std::string& m = world.music;
        const std::string& p = world.photos;
        sh("ffmpeg -y -v error -f lavfi -i sine=frequency=440:duration=3 -b:a 128k -metadata title=Tone "
           "-metadata artist=Tester '" + m + "/tone.mp3'");
        sh("ffmpeg -y -v error -f lavfi -i sine=frequency=660:duration=2 -metadata title=Gone '" + m + "/gone.mp3'");
        {
            std::ofstream list(m + "/Trip.m3u");
            list << "#EXTM3U\ntone.mp3\ngone.mp3\n";
        }
        sh("ffmpeg -y -v error -f lavfi -i testsrc=size=4000x3000 -frames:v 1 '" + p + "/IMG_0001.JPG'");
        sh("ffmpeg -y -v error -f lavfi -i testsrc=size=320x240:rate=5 -t 1 '" + p + "/anim.gif'");
        sh("ffmpeg -y -v error -f lavfi -i testsrc=size=640x480:rate=25 -f lavfi -i sine -t 2 -c:v libx264 -threads 1 "
           "-pix_fmt yuv420p -c:a aac -movflags +faststart '" + p + "/IMG_0002.MP4'");
        // Turned by 90 degrees in its track header, as a phone records portrait
        // video (this FFmpeg writes no rotation of its own into an MP4).
        sh("/usr/bin/python3 -c \"import struct; p='" + p + "/IMG_0002.MP4'; d=bytearray(open(p,'rb').read()); "
           "i=d.find(b'tkhd'); m=i+8+(32 if d[i+4]==1 else 20)+16; "
           "struct.pack_into('>9i',d,m,0,0x10000,0,-0x10000,0,0,0,0,0x40000000); open(p,'wb').write(d)\"");
        // Fixed times, so dates in the objects are the same on every run.
        sh("touch -d '2024-05-01 12:00:00 UTC' '" + p + "'/* '" + m + "'/*");
        lv::MPMediaLibrary::defaultMediaLibrary().waitForScans();
        lv::MPMediaLibrary::defaultMediaLibrary().scan();
        // The song goes away after the scan: it is listed, and a cloud item now.
        std::filesystem::remove(m + "/gone.mp3");
        lv::PHPhotoLibrary::sharedPhotoLibrary().reload();
        lv::LVAssetHelper::sharedInstance().loadAllAssets();
        docs = lv::LVDataCenter::docPath();
        std::filesystem::create_directories(docs + "/Movies");
        sh("ffmpeg -y -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -pix_fmt yuv420p "
           "'" + docs + "/Movies/clip.mp4'");
        sh("ffmpeg -y -v error -f lavfi -i testsrc=size=5000x1000 -frames:v 1 '" + docs + "/wide.png'");
        sh("printf '%%PDF-1.4\\n' > '" + docs + "/notes.pdf' && touch '" + docs + "/.nomedia' && mkdir -p '" + docs +
           "/Movies/.nomedia' && touch -d '2024-05-01 12:00:00 UTC' '" + docs + "'/* '" + docs + "/Movies/clip.mp4'");
        server = std::make_unique<LVMediaServer>("$");
        if (upnp.addDevice(server.get()) != NPT_SUCCESS || upnp.start() != NPT_SUCCESS)
            throw std::runtime_error("the server did not start");
    }

    std::string base() const { return "http://192.0.2.10:" + std::to_string(server->connect().GetPort()); }

    lv::MPMediaItem song(const std::string& title) {
        for (const auto& s : lv::MPMediaLibrary::defaultMediaLibrary().contents()->songs)
            if (s.title() == title) return s;
        return {};
    }
    lv::MPMediaPlaylist playlist(const std::string& name) {
        for (const auto& l : lv::MPMediaLibrary::defaultMediaLibrary().contents()->playlists)
            if (l.name() == name) return l;
        return {};
    }
    lv::PHAsset asset(const std::string& file) {
        auto all = lv::PHAsset::fetchAssetsWithOptions(nullptr);
        for (std::size_t i = 0; i < all.count(); ++i) {
            lv::PHAsset a = all.objectAtIndex(i);
            if (std::filesystem::path(a.record().filePath).filename() == file) return a;
        }
        return {};
    }
    // The URL a push of it names, as path below the server ("/%25/...").
    static std::string pathOf(const std::unique_ptr<PLT_MediaObject>& object) {
        if (!object || object->m_Resources.empty()) return {};
        const std::string& uri = object->m_Resources[0].m_Uri;
        return uri.substr(uri.find('/', 7));
    }
};

} // namespace servertest
