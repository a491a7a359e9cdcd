#pragma once
// What the photo viewer's tests share: the photo fixture folder as the
// program's photo library (plus a longer video that takes a while to
// convert), its assets by path, and sizes of converted files read back
// with ffprobe.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "library/LVAssetHelper.h"
#include "platform/media/PhotoLibrary.h"
#include "tests/platform/media/PhotoFixture.h"
#include "tests/server/ServerTestWorld.h"

namespace photoviewertest {

// The fixture in the sandbox's photo folder, scanned; once per program.
inline void BuildLibraryOnce() {
    static bool built = [] {
        servertest::World& world = servertest::World::get();
        EXPECT_FALSE(lv::test::makePhotoFixture(world.base, "Pictures").empty());
        const std::string dir = world.photos + "/Long";
        std::string cmd = "mkdir -p '" + dir +
                          "' && ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=30 "
                          "-f lavfi -i sine=frequency=440 -t 12 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                          "-c:a aac -shortest '" + dir + "/IMG_0900.MOV'";
        EXPECT_EQ(lv::test::run(cmd), 0);
        lv::PHPhotoLibrary::sharedPhotoLibrary().reload();
        return true;
    }();
    (void)built;
}

// The library's asset of the file at `relativePath` below the library folder.
inline lv::PHAsset Asset(const std::string& relativePath) {
    lv::PHFetchOptions options;
    for (const auto& a : lv::PHPhotoLibrary::sharedPhotoLibrary().fetchAssetsWithOptions(&options))
        if (a.record().relativePath == relativePath) return a;
    ADD_FAILURE() << "no asset " << relativePath;
    return {};
}

// What of an asset's identifier our server's resource URI carries.
inline std::string ServerUriPart(const lv::PHAsset& asset) {
    return asset ? lv::LVAssetHelper::serverIDForAsset(asset) : std::string("-");
}

// One value ffprobe reads of the first video stream; -1 when unreadable.
inline int VideoStreamValue(const std::string& path, const char* entry) {
    std::string cmd = std::string("ffprobe -v error -select_streams v:0 -show_entries stream=") + entry +
                      " -of default=nw=1:nk=1 '" + path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    int value = -1;
    if (std::fscanf(p, "%d", &value) != 1) value = -1;
    pclose(p);
    return value;
}
inline int VideoWidth(const std::string& path) { return VideoStreamValue(path, "width"); }
inline int VideoHeight(const std::string& path) { return VideoStreamValue(path, "height"); }

} // namespace photoviewertest
