/*
 * Checks the list of default settings, how registered values sit beneath stored ones, and the
 * counter reset that follows a version change. The tests work on the shared UserDefaults: they
 * register defaults first, read values back through it, and then look at the file behind it to
 * tell a registered value from a written one. Values a test sets itself reach that file through
 * synchronize(), while the version rule is expected to write on its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "shell/SettingsKeys.h"
#include "shell/SettingsRegistry.h"
#include "tests/platform/foundation/TempSandbox.h"

using namespace lv;
namespace Key = lv::SettingsKey;

namespace {

std::string hostName() {
    // The buffer starts zeroed and the call is given one byte less than its size, so the text ends
    // in a NUL even when a long name is cut.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

class SettingsRegistryTest : public test::TempSandbox {
protected:
    Dictionary onDisk() {
        // When nothing can be read the result is an empty dictionary, so a comparison fails with a
        // readable difference instead of dereferencing an empty result.
        auto v = PropertyList::readFile(UserDefaults::standard().path());
        return v ? v->asDictionary() : Dictionary();
    }
};

} // namespace

TEST_F(SettingsRegistryTest, RegistersTheSixteenDefaultsInOrderWithTheirTypes) {
    auto entries = SettingsRegistry::registeredDefaults("Den", "9.9");
    std::vector<std::string> keys;
    for (const auto& e : entries) keys.push_back(e.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"AutoSetRenderer", "AutoTS2MP4", "PlayVideoUsingAVPlayer",
                                              "StopBeforePlay", "StopOnQuit", "WorkAsServer", "WorkAsRenderer",
                                              "DeviceName", "PhotoSizeType", "VideoSizeType", "RotatePortraitVideo",
                                              "SlideshowInterval", "SuccessCount", "AppRated", "newsUrl",
                                              "AppVersion"}));
    for (const auto& [key, value] : entries) {
        SCOPED_TRACE(key);
        // Three keys hold strings and four hold integers; the other nine fall through to the
        // boolean branch.
        if (key == "DeviceName" || key == "newsUrl" || key == "AppVersion") {
            EXPECT_TRUE(value.isString());
        } else if (key == "PhotoSizeType" || key == "VideoSizeType" || key == "SlideshowInterval" ||
                   key == "SuccessCount") {
            EXPECT_TRUE(value.isInteger());
        } else {
            // Every boolean is NO but StopBeforePlay.
            ASSERT_TRUE(value.isBool());
            EXPECT_EQ(value.asBool(), key == "StopBeforePlay");
        }
    }
}

TEST_F(SettingsRegistryTest, FirstLaunchReadsTheDefaultsWithNothingWritten) {
    UserDefaults& d = UserDefaults::standard();
    SettingsRegistry::registerDefaults(d);
    EXPECT_TRUE(d.boolForKey(Key::StopBeforePlay));
    EXPECT_FALSE(d.boolForKey(Key::AutoSetRenderer));
    EXPECT_FALSE(d.boolForKey(Key::WorkAsServer));
    EXPECT_EQ(d.integerForKey(Key::PhotoSizeType), 1);
    EXPECT_EQ(d.integerForKey(Key::VideoSizeType), 2);
    EXPECT_EQ(d.integerForKey(Key::SlideshowInterval), 2);
    EXPECT_EQ(d.integerForKey(Key::SuccessCount), 0);
    EXPECT_EQ(d.stringForKey(Key::DeviceName), hostName());
    EXPECT_EQ(d.stringForKey(Key::newsUrl), "none");
    EXPECT_EQ(d.stringForKey(Key::AppVersion), Bundle::mainBundle().shortVersion());
    // This key and lastPlayedMedia are not in the registered list, so they show what an unset key
    // gives: false and null.
    EXPECT_FALSE(d.boolForKey(Key::ConvertMusicToMP3));
    EXPECT_TRUE(d.objectForKey(Key::lastPlayedMedia).isNull());
    // Registered values alone leave nothing to save, so a successful synchronize() must not create
    // the file.
    ASSERT_TRUE(d.synchronize());
    EXPECT_FALSE(std::filesystem::exists(d.path()));
}

TEST_F(SettingsRegistryTest, ARenamedHostChangesTheDeviceNameOnlyWhileTheUserSetNone) {
    // Each call stands for one program start: the shared defaults are reset and the list for the
    // given host is registered again.
    auto launch = [](const std::string& host) {
        UserDefaults::resetStandard();
        Dictionary domain;
        for (auto& [k, v] : SettingsRegistry::registeredDefaults(host, "1.0.5")) domain.set(k, v);
        UserDefaults::standard().registerDefaults(domain);
        return UserDefaults::standard().stringForKey(Key::DeviceName);
    };
    EXPECT_EQ(launch("old-host"), "old-host");
    EXPECT_EQ(launch("new-host"), "new-host");
    // A stored name outranks the registered one. It is synchronized so that it is on disk before
    // the next launch resets the shared defaults.
    UserDefaults::standard().setObject("Kitchen", Key::DeviceName);
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    EXPECT_EQ(launch("newer-host"), "Kitchen");
}

TEST_F(SettingsRegistryTest, AppVersionRuleResetsTheCountersOnlyAfterAVersionChange) {
    UserDefaults& d = UserDefaults::standard();
    SettingsRegistry::registerDefaults(d);

    // First launch: the running version is stored, nothing is reset.
    EXPECT_FALSE(SettingsRegistry::applyAppVersionRule(d, "1.0.5"));
    // The test does not synchronize here, so the rule has to write by itself, and the registered
    // defaults must not leak into the file.
    EXPECT_EQ(onDisk(), (Dictionary{{"AppVersion", "1.0.5"}}));

    // The same version again: nothing changes.
    d.setInteger(7, Key::SuccessCount);
    d.setBool(true, Key::AppRated);
    d.synchronize();
    EXPECT_FALSE(SettingsRegistry::applyAppVersionRule(d, "1.0.5"));
    EXPECT_EQ(d.integerForKey(Key::SuccessCount), 7);
    EXPECT_TRUE(d.boolForKey(Key::AppRated));

    // An upgrade: counters reset, new version stored and written at once.
    EXPECT_TRUE(SettingsRegistry::applyAppVersionRule(d, "1.0.6"));
    // The counters are stored as false and 0 rather than removed, replacing true and 7.
    EXPECT_EQ(onDisk(), (Dictionary{{"AppVersion", "1.0.6"}, {"AppRated", false}, {"SuccessCount", 0}}));
}
