// The data centre's creation: choice lists, shared state, the remote
// configuration; and the image cache it keeps its thumbnails in.
#include "platform/foundation/RunLoop.h"
#include "tests/shell/DataCenterWorld.h"

namespace lv::test {
namespace {

using Instance = DataCenterTest;

// Reads a new object before any setter runs, so the first checks pin its defaults; the setters are
// tried only afterwards.
TEST_F(Instance, ChoiceListsAndStateAtCreation) {
    LVDataCenter dc;
    EXPECT_EQ(dc.photoSizeTypes(), (std::vector<std::string>{"Original", "4K", "1080p", "720p"}));
    EXPECT_EQ(dc.videoSizeTypes(), (std::vector<std::string>{"Original", "1080p", "720p", "480p", "360p"}));
    EXPECT_EQ(dc.slideshowIntervalTypes(), (std::vector<std::string>{"3s", "5s", "8s", "10s", "15s"}));
    // Runs parallel to the labels above: "8s" and 8 are both at index 2, so the two lists must
    // change together.
    EXPECT_EQ(dc.slideshowIntervals(), (std::vector<float>{3, 5, 8, 10, 15}));
    EXPECT_EQ(dc.appLanguageNames(),
              (std::vector<std::string>{"English", "简体中文", "日本語", "Español", "Deutsch", "Pусский", "Français",
                                        "Italiano", "Türkçe", "Nederlands", "Tiếng Việt", "ภาษาไทย", "Polski"}));
    // The Russian name starts with the Latin P (one byte), then Cyrillic.
    const std::string& ru = dc.appLanguageNames()[5];
    // Written as bytes because Latin and Cyrillic P look the same: one byte plus six two-byte
    // letters makes 13. A Cyrillic first letter would start with D0 A0 instead.
    EXPECT_EQ(ru, "P\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9");
    // Same order as the names: index 5 is the Russian name there and "ru" here.
    EXPECT_EQ(dc.appLanguageShortNames(), (std::vector<std::string>{"en", "zh-Hans", "ja", "es", "de", "ru", "fr",
                                                                    "it", "tr", "nl", "vi", "th", "pl"}));

    EXPECT_TRUE(dc.isFilesLocked());
    EXPECT_EQ(dc.sharingMediaType(), MediaType::All);
    EXPECT_EQ(dc.currentMediaType(), MediaType::None);
    EXPECT_EQ(dc.thumbnailCache().name(), "DataCenter.Thumbnails");
    dc.setIsFilesLocked(false);
    // The two setters get different values, so one that wrote the other's field would show.
    dc.setSharingMediaType(7);
    dc.setCurrentMediaType(3);
    EXPECT_FALSE(dc.isFilesLocked());
    EXPECT_EQ(dc.sharingMediaType(), 7u);
    EXPECT_EQ(dc.currentMediaType(), 3u);

    // Only codes 1 to 3 have a main object here; the other codes tried give an empty id rather
    // than an error.
    for (auto [type, id] : {std::pair<MediaTypeCode, const char*>{1, "/Photos/0/0"}, {2, "/Photos/0/1"},
                            {3, "/Music/All Music"}, {0, ""}, {4, ""}, {7, ""}, {11, ""}})
        EXPECT_EQ(dc.getMainObjectIdForMediaType(type), id) << type;
    EXPECT_EQ(&LVDataCenter::sharedInstance(), &LVDataCenter::sharedInstance());
}

TEST_F(Instance, RemoteConfigurationStartsFromTheShippedDefaultsAndLogsTheFetch) {
    // Runs work left on the main loop before the capture starts, so that its output can't end up
    // in this test's log.
    RunLoop::main().dispatchPending();
    testing::internal::CaptureStderr();
    LVDataCenter dc;
    // Runs what construction queued on the main loop while stderr is still captured, so that the
    // outcome of the fetch is in the log.
    RunLoop::main().dispatchPending();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Config not fetched"), std::string::npos) << log;
    EXPECT_NE(log.find("Error The remote configuration service is not available"), std::string::npos) << log;
    EXPECT_TRUE(dc.remoteConfig()["save_web_media"].boolValue());
    EXPECT_EQ(dc.remoteConfig()["web_homepage"].stringValue(), "");
    // source() tells the cases apart: a key with a shipped default reports Default, while an
    // unknown key still yields a value, marked Static.
    EXPECT_EQ(dc.remoteConfig()["web_homepage"].source(), RemoteConfigValue::Source::Default);
    EXPECT_EQ(dc.remoteConfig()["no_such_key"].source(), RemoteConfigValue::Source::Static);
    EXPECT_EQ(dc.remoteConfig().configSettings().minimumFetchInterval, 0);

    // A service that answers: its values are activated over the defaults.
    dc.remoteConfig().setBackend([](std::string&) {
        return std::optional<Dictionary>(Dictionary{{"web_homepage", Value("https://example.org/")}});
    });
    // A new capture, so "Config fetched!" can only come from the fetch below and not from the one
    // at construction.
    testing::internal::CaptureStderr();
    dc.fetchConfig();
    RunLoop::main().dispatchPending();
    log = testing::internal::GetCapturedStderr();
    // Removing the backend leaves the activated values in place, as the checks after it rely on.
    dc.remoteConfig().setBackend({});
    EXPECT_NE(log.find("Config fetched!"), std::string::npos) << log;
    EXPECT_EQ(dc.remoteConfig()["web_homepage"].stringValue(), "https://example.org/");
    EXPECT_EQ(dc.remoteConfig()["web_homepage"].source(), RemoteConfigValue::Source::Remote);
    // The answer held only web_homepage; a key it leaves out keeps its default.
    EXPECT_TRUE(dc.remoteConfig()["save_web_media"].boolValue());
}

TEST(MemoryImageCache, DropsTheLeastRecentlyUsedPastItsLimit) {
    // The images cost four bytes a pixel, so width 10 gives 10 x 10 x 4 = 400, and width sets the
    // cost in steps of 40.
    auto image = [](int w) { return UIImage::imageWithBitmap(std::move(*Bitmap::create(w, 10))); };
    MemoryImageCache cache("test", 3 * 400);  // three 10 x 10 images
    cache.setObject(image(10), "a");
    cache.setObject(image(10), "b");
    cache.setObject(image(10), "c");
    // A lookup counts as a use: the order from oldest becomes b, c, a, so adding d (1600 against a
    // limit of 1200) drops b and not a.
    EXPECT_TRUE(cache.objectForKey("a"));  // now the most recent
    cache.setObject(image(10), "d");
    EXPECT_FALSE(cache.objectForKey("b"));
    EXPECT_TRUE(cache.objectForKey("a"));
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.totalCost(), 1200u);

    // 40 x 10 x 4 = 1600, over the limit of 1200 by itself.
    cache.setObject(image(40), "huge");  // costlier than the whole cache: not kept, nothing dropped
    EXPECT_FALSE(cache.objectForKey("huge"));
    EXPECT_EQ(cache.count(), 3u);
    // The image for a grows from 400 to 800, which would make 1600 with c and d; dropping c, now
    // the oldest, brings the total back to 1200.
    cache.setObject(image(20), "a");  // replacing counts the new cost only
    EXPECT_EQ(cache.totalCost(), 1200u);
    cache.setObject(UIImage(), "a");  // nil removes
    EXPECT_FALSE(cache.objectForKey("a"));
    // d is still held at this point, so the clearing has an entry and its cost to remove.
    cache.removeAllObjects();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.totalCost(), 0u);
}

} // namespace
} // namespace lv::test
