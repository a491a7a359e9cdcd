#pragma once
// The folders the data centre tests run on: one music folder and one photo
// folder per test program (the process-wide library helpers read them), and a
// fresh sandbox, so a fresh documents folder, for every test.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "library/LVAssetHelper.h"
#include "library/LVMusicHelper.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/MPMediaLibrary.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/ScreenModel.h"
#include "shell/LVDataCenter.h"
#include "tests/platform/media/MusicFixture.h"
#include "tests/platform/media/PhotoFixture.h"

namespace lv::test {

struct DataCenterWorld {
    std::string base;

    static DataCenterWorld& get() {
        static DataCenterWorld* world = [] {
            auto* w = new DataCenterWorld;
            w->base = makeTempDir(std::string("datacenter"));
            buildMusicFolder(w->base + "/Music", 0.3);
            std::string pictures = makePhotoFixture(w->base);
            if (pictures.empty()) throw std::runtime_error("photo fixture failed");
            ::setenv("LUMIVO_HOME", (w->base + "/home").c_str(), 1);
            ::setenv("LUMIVO_MUSIC_DIR", (w->base + "/Music").c_str(), 1);
            ::setenv("LUMIVO_PHOTOS_DIR", pictures.c_str(), 1);
            Sandbox::setRoot(w->base + "/home");
            MPMediaLibrary::defaultMediaLibrary().waitForScans();
            MPMediaLibrary::defaultMediaLibrary().scan();
            PHPhotoLibrary::sharedPhotoLibrary().reload();  // the first scan, now
            LVAssetHelper::sharedInstance().loadAllAssets();
            return w;
        }();
        return *world;
    }
};

// Each test: its own sandbox (documents folder) and the default phone.
class DataCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        world = &DataCenterWorld::get();
        static int n = 0;
        root = world->base + "/sandbox" + std::to_string(++n);
        Sandbox::setRoot(root);
        docs = LVDataCenter::docPath();
        ScreenModel::apply(DeviceProfile::phone());
    }

    void file(const std::string& rel, const std::string& bytes = "x") { writeFile(docs + "/" + rel, bytes); }
    void folder(const std::string& rel) { std::filesystem::create_directories(docs + "/" + rel); }

    static std::vector<std::string> names(const std::optional<std::vector<FolderContentEntry>>& list) {
        std::vector<std::string> out;
        if (list)
            for (const auto& e : *list) out.push_back(e.name);
        return out;
    }

    DataCenterWorld* world = nullptr;
    std::string root, docs;
};

} // namespace lv::test
