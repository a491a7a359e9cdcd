/*
 * Runs LVHelper and KeyWindow against simulated screens, scenes, clocks and recorders, apart from
 * one test that reads the machine's real network interfaces. A banner starts in showNotify, waits
 * on the main RunLoop and reaches the recording presenter once dispatchPending runs, so the banner
 * tests check what was shown after that call. Screen profile, clock, presenter, defaults and
 * scenes are shared by the whole process; tests set what they depend on first, and the banner
 * fixture detaches its own clock and presenter at the end.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <chrono>

#include "platform/foundation/RunLoop.h"
#include "platform/media/AVSpeechSynthesizer.h"
#include "platform/ui/NoticeBanner.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIImpactFeedbackGenerator.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/foundation/TempSandbox.h"
#include "shell/KeyWindow.h"
#include "shell/LVHelper.h"

using namespace lv;
using namespace std::chrono_literals;

// The extension is taken from the last path component, after its last dot: "/folder.mp4/notes"
// gives 0 because the dot belongs to a directory, while "/a.b/clip.Mp4" gives 2. The lookup is a
// fixed list, so jpe, webm and ogg give 0 although they are media formats too.
TEST(LVHelper, MediaTypeByExtensionInAnyCase) {
    const std::pair<const char*, MediaTypeCode> cases[] = {
        {"movie.MKV", 2}, {"live.TS", 2}, {"/music/song.FLAC", 3}, {"IMG_0001.HEIC", 1},
        {"a.jpeg", 1}, {"b.tif", 1}, {"c.rmvb", 2}, {"d.wmv", 2}, {"e.m4a", 3}, {"f.ac3", 3},
        {"photo.jpe", 0}, {"clip.webm", 0}, {"sound.ogg", 0}, {"README", 0}, {"archive.tar.gz", 0},
        {"/folder.mp4/notes", 0}, {"/a.b/clip.Mp4", 2}, {"", 0},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(LVHelper::getFileTypeByName(name), code) << name;
}

// A known media type picks the glyph; other names are matched by extension, and an unknown or
// absent extension falls back to BlankDocument.
TEST(LVHelper, FileTypeGlyphFollowsMediaTypeThenExtension) {
    const std::pair<const char*, LVGlyph> cases[] = {
        {"backup.7z", LVGlyph::Archive},       {"list.m3u", LVGlyph::BulletedList},
        {"INDEX.HTML", LVGlyph::TextDocument}, {"main.cpp", LVGlyph::SourceCode},
        {"tune.aac", LVGlyph::MusicNote},      {"clip.mov", LVGlyph::FilmStrip},
        {"pic.png", LVGlyph::Photo},           {"report.DOCX", LVGlyph::WordDocument},
        {"sheet.xls", LVGlyph::Spreadsheet},   {"talk.pptx", LVGlyph::Presentation},
        {"paper.pdf", LVGlyph::PdfDocument},   {"data.bin", LVGlyph::BlankDocument},
        {"noextension", LVGlyph::BlankDocument},
    };
    for (const auto& [name, glyph] : cases) EXPECT_EQ(LVHelper::fileTypeGlyphForName(name), glyph) << name;
}

TEST(LVHelper, EveryGlyphDraws) {
    // Covers the values from 0 to CircledPlay, so an enumerator placed after CircledPlay would not
    // be drawn here.
    for (int g = 0; g <= int(LVGlyph::CircledPlay); ++g) {
        auto ctx = GraphicsContext::imageContext({30, 30}, false, 1);
        ASSERT_TRUE(ctx);
        EXPECT_TRUE(LVGlyphs::draw(*ctx, LVGlyph(g), {15, 15}, 24, UIColor::whiteColor())) << g;
        UIImage out = std::move(*ctx).takeImage();
        // Counts pixels more than half opaque, so faint antialiased edges do not pass for a
        // drawing. At scale 1 the 30-point canvas is exactly the 900 pixels walked here.
        int inked = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) inked += out.CGImage()->pixel(x, y).a > 128;
        EXPECT_GT(inked, 10) << "glyph " << g << " left no mark";
    }
}

TEST(LVHelper, FileTypeIconAndOverlaysKeepTheirSizes) {
    // The profile must be applied before drawing, because the icon is rendered at screen scale: 50
    // points become 100 pixels.
    ScreenModel::apply(DeviceProfile::smallPhone());  // scale 2
    UIImage icon = LVHelper::getFileTypeIconByName("x.mp3", 27.5, {50, 50}, UIColor::blackColor(),
                                                   UIColor::whiteColor());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon.size(), (CGSize{50, 50}));
    EXPECT_EQ(icon.pixelWidth(), 100);
    EXPECT_EQ(icon.CGImage()->pixel(1, 1), (RGBA{255, 255, 255, 255}));

    // The base has scale 1 and the overlay result has the screen's scale 2, so 40 by 20 points
    // become 80 by 40 pixels. Pixel (42, 20) is therefore just right of the centre, and as the red
    // base has no green, a high green value there must come from the white symbol.
    Bitmap red = *Bitmap::create(40, 20);
    red.fill({200, 0, 0, 255});
    UIImage base = UIImage::imageWithBitmap(std::move(red), 1);
    UIImage played = LVHelper::addPlayIconToImage(base);
    ASSERT_TRUE(played);
    EXPECT_EQ(played.size(), (CGSize{40, 20}));
    EXPECT_EQ(played.scale(), 2);
    EXPECT_EQ(played.CGImage()->pixel(2, 2), (RGBA{200, 0, 0, 255}));   // outside the symbol
    RGBA centre = played.CGImage()->pixel(42, 20);                        // inside the white triangle
    EXPECT_GT(centre.g, 180);

    UIImage framed = LVHelper::addBorder(1, base, UIColor::blackColor());
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed.size(), (CGSize{40, 20}));
    // The bound leaves room for a stroke that covers the edge pixel partly: black over half of it
    // turns 200 into about 100.
    EXPECT_LT(framed.CGImage()->pixel(0, 10).r, 120);                    // the stroke
    EXPECT_EQ(framed.CGImage()->pixel(20, 10), (RGBA{200, 0, 0, 255}));

    EXPECT_FALSE(LVHelper::addPlayIconToImage(UIImage()));
}

TEST(LVHelper, AddressChoiceByFlagsAndRoute) {
    using NI = LVHelper::NetworkInterface;
    const unsigned up = IFF_UP | IFF_RUNNING | IFF_MULTICAST | IFF_BROADCAST;
    // Loopback and tun0 have no IFF_MULTICAST and eth0 has no IFF_UP, so the choice has to pass
    // over them even though they carry addresses.
    const NI lo{"lo", IFF_UP | IFF_LOOPBACK | IFF_RUNNING, "127.0.0.1"};
    const NI lo6{"lo", IFF_UP | IFF_LOOPBACK, ""};
    const NI wifi{"wlan0", up, "192.168.1.20"};
    // An empty address marks an entry without IPv4; the same interface name can occur in several
    // entries.
    const NI wifi6{"wlan0", up, ""};
    const NI cell{"wwan0", up, "10.64.3.7"};
    const NI down{"eth0", IFF_BROADCAST | IFF_MULTICAST, "172.16.0.5"};
    const NI tun{"tun0", IFF_UP | IFF_RUNNING | IFF_POINTOPOINT, "10.8.0.2"};
    // A non-empty wanted name restricts the choice to that interface and overrides the route, with
    // no fallback when it is absent. Otherwise the usable interface named by the route wins, and
    // failing that the last usable one: {wifi, down, tun} leaves just wifi, hence 192.168.1.20.
    struct Case {
        const char* what;
        std::vector<NI> list;
        std::string route, wanted, expected;
    } cases[] = {
        {"default route wins over a later interface", {lo, wifi, wifi6, cell}, "wlan0", "", "192.168.1.20"},
        {"without a route match the last one", {lo, wifi, cell}, "", "", "10.64.3.7"},
        {"route names an interface without IPv4", {wifi, cell}, "ppp0", "", "10.64.3.7"},
        {"only loopback", {lo, lo6}, "", "", ""},
        {"down and non-multicast interfaces are skipped", {wifi, down, tun}, "", "", "192.168.1.20"},
        {"even when the route points at them", {wifi, tun}, "tun0", "", "192.168.1.20"},
        {"the named interface and no other", {wifi, cell}, "wlan0", "wwan0", "10.64.3.7"},
        {"a named interface that is absent gives none", {wifi, cell}, "wlan0", "eth9", ""},
        {"empty list", {}, "", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LVHelper::chooseIPAddress(c.list, c.route, c.wanted), c.expected) << c.what;
}

TEST(LVHelper, RealAddressIsOneOfTheSystemsInterfaces) {
    auto interfaces = LVHelper::readInterfaces();
    ASSERT_TRUE(interfaces);
    std::string address = LVHelper::getIPAddress();
    // An empty result is legitimate on a host with nothing but loopback, so the test is skipped
    // rather than failed.
    if (address.empty()) GTEST_SKIP() << "no multicast-capable IPv4 interface here";
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    bool listed = false;
    for (const auto& i : *interfaces) listed = listed || i.ipv4Address == address;
    EXPECT_TRUE(listed);
}

class LVHelperDefaults : public lv::test::TempSandbox {};

// The language decides, not the region: "en-CN" is false even with zh-Hans in second place, while
// both the simplified and the traditional script count as true.
TEST_F(LVHelperDefaults, IsChinaTestsTheFirstPreferredLanguage) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"zh-Hans-CN", "en"}, true}, {{"zh-Hant"}, true}, {{"en-CN", "zh-Hans"}, false}, {{"ja"}, false},
    };
    for (const auto& [languages, expected] : cases) {
        Array list;
        for (const auto& l : languages) list.push_back(Value(l));
        UserDefaults::standard().setObject(Value(list), "AppleLanguages");
        EXPECT_EQ(LVHelper::isChina(), expected) << languages.front();
    }
}

class NoticeBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The run loop keeps a pointer to this fixture's clock, so TearDown has to clear it before
        // the member is destroyed. The same holds for the presenter.
        RunLoop::main().setClock(&clock_);
        ScreenModel::apply(DeviceProfile::phone());
        NoticeBanner::setPresenter(&presenter_);
        // The time of the last notice outlives a test; without this reset the first banner of the
        // next test could be refused.
        LVHelper::resetNotifyLimit();
    }
    void TearDown() override {
        // Runs what is still queued while presenter_ is installed, so that no leftover banner
        // turns up in a later test.
        RunLoop::main().dispatchPending();
        NoticeBanner::setPresenter(nullptr);
        RunLoop::main().setClock(nullptr);
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& b : presenter_.shown()) out.push_back(b.title);
        return out;
    }
    ManualClock clock_;
    RecordingNoticeBannerPresenter presenter_;
};

TEST_F(NoticeBannerTest, OneBannerPerSecondAndDroppedTextsAreNotQueued) {
    LVHelper::showNotify("first", std::nullopt);
    LVHelper::showNotify("second", std::nullopt);
    RunLoop::main().dispatchPending();
    EXPECT_EQ(titles(), (std::vector<std::string>{"first"}));
    RunLoop::main().advance(999ms);
    LVHelper::showNotify("too soon", std::nullopt);
    RunLoop::main().advance(1ms);
    // Exactly 1000 ms after "first" the limit is over. The refused call at 999 ms did not restart
    // it, otherwise "third" would be dropped as well.
    LVHelper::showNotify("third", std::nullopt);
    RunLoop::main().dispatchPending();
    EXPECT_EQ(titles(), (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(presenter_.shown()[0].duration, 2.0);
}

// The suppressed notice at 0 ms starts the second, so the portrait one at 500 ms is refused and
// the one at 1000 ms is shown.
TEST_F(NoticeBannerTest, LandscapeShowsNothingButStillCountsForTheLimit) {
    ScreenModel::setOrientation(UIInterfaceOrientation::LandscapeRight);
    LVHelper::showNotify("sideways", std::nullopt);
    // Dispatched before turning back to portrait, so that the queued work also runs in landscape.
    RunLoop::main().dispatchPending();
    ScreenModel::setOrientation(UIInterfaceOrientation::Portrait);
    RunLoop::main().advance(500ms);
    LVHelper::showNotify("within the second", std::nullopt);
    RunLoop::main().dispatchPending();
    EXPECT_TRUE(presenter_.shown().empty());
    RunLoop::main().advance(500ms);
    LVHelper::showNotify("upright", std::nullopt);
    RunLoop::main().dispatchPending();
    EXPECT_EQ(titles(), (std::vector<std::string>{"upright"}));
}

TEST_F(NoticeBannerTest, IconsComeFromTheTableOrTheApplicationImages) {
    LVHelper::setApplicationImageSource([](const std::string& name) {
        return name == "logo" ? UIImage::imageWithBitmap(*Bitmap::create(8, 8)) : UIImage();
    });
    // Names are matched with their case, so "OK" has an image and "ok" has none. A name that
    // neither the table nor the source knows still gives a banner, just without an image.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"OK", true}, {"warning", true}, {"tips", true}, {"logo", true}, {"ok", false}, {"missing", false},
        {std::nullopt, false},
    };
    for (const auto& [icon, hasImage] : cases) {
        presenter_.clear();
        LVHelper::showNotify("t", icon);
        RunLoop::main().dispatchPending();
        ASSERT_EQ(presenter_.shown().size(), 1u) << icon.value_or("nil");
        const auto& banner = presenter_.shown()[0];
        EXPECT_EQ(bool(banner.accessoryImage), hasImage) << icon.value_or("nil");
        // The 20-point size is expected of the built-in icons; the application's logo is an 8 by 8
        // bitmap and its size is left open.
        if (hasImage && icon != "logo") {
            EXPECT_EQ(banner.accessoryImage.size(), (CGSize{20, 20}));
        }
        // Steps past the one-second limit, or the next round's notice would be dropped and the
        // count of one would fail.
        RunLoop::main().advance(1s);
    }
    LVHelper::setApplicationImageSource(nullptr);
}

TEST_F(NoticeBannerTest, CallsFromOtherThreadsAreShownOnTheMainLoop) {
    std::thread worker([] { LVHelper::showNotify("from a kit thread", "info"); });
    worker.join();
    // The worker has finished by now, so an empty list shows that the call merely queued the
    // banner instead of presenting it from its own thread.
    EXPECT_TRUE(presenter_.shown().empty());
    RunLoop::main().dispatchPending();
    EXPECT_EQ(titles(), (std::vector<std::string>{"from a kit thread"}));
}

TEST(LVHelper, SpeechAndHapticsAreRecorded) {
    // Both recorders are static and may hold entries from earlier tests, which would upset the
    // exact counts below.
    AVSpeechSynthesizer::clearSpokenUtterances();
    UIImpactFeedbackGenerator::clearFiredImpacts();
    LVHelper::speak("Hello");
    LVHelper::lightVibrate();
    LVHelper::mediumVibrate();
    auto spoken = AVSpeechSynthesizer::spokenUtterances();
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0].speechString, "Hello");
    EXPECT_EQ(spoken[0].rate, AVSpeechUtteranceDefaultSpeechRate);
    EXPECT_EQ(UIImpactFeedbackGenerator::firedImpacts(),
              (std::vector<UIImpactFeedbackStyle>{UIImpactFeedbackStyle::Light, UIImpactFeedbackStyle::Medium}));
}

TEST(LVHelper, DateIntervalHasTheYearOnlyOutsideTheCurrentYear) {
    using namespace std::chrono;
    // Gives midnight UTC of the date, as seconds since 1970.
    auto day = [](int y, unsigned m, unsigned d) {
        auto t = sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
        return Date(double(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count()));
    };
    // The current moment is passed in, which keeps the expected year at 2026 whenever the test
    // runs.
    const auto now = day(2026, 6, 15).dateByAddingTimeInterval(12 * 3600);
    std::string lastYear = LVHelper::getDateIntervalStringFrom(day(2025, 12, 30), day(2026, 1, 2), 2, now, "en_US", "UTC");
    std::string thisYear = LVHelper::getDateIntervalStringFrom(day(2026, 3, 1), day(2026, 3, 5), 2, now, "en_US", "UTC");
    // Searching for fragments leaves the formatter free in its punctuation and spacing.
    EXPECT_NE(lastYear.find("2025"), std::string::npos) << lastYear;
    EXPECT_NE(lastYear.find("Dec"), std::string::npos) << lastYear;
    EXPECT_EQ(thisYear.find("2026"), std::string::npos) << thisYear;
    EXPECT_NE(thisYear.find("Mar"), std::string::npos) << thisYear;
    EXPECT_NE(thisYear.find('5'), std::string::npos) << thisYear;
    // The year boundary is the calendar's, in the given zone: 1 Jan 00:30 in Tokyo is still 2025 in UTC.
    std::string tokyo = LVHelper::getDateIntervalStringFrom(day(2025, 12, 31).dateByAddingTimeInterval(15.5 * 3600), day(2026, 1, 3), 2,
                                                            day(2026, 1, 5), "en_US", "Asia/Tokyo");
    // 15:30 UTC on 31 December plus Tokyo's nine hours is 00:30 on 1 January 2026, so the start,
    // the end and the current moment share one year and it is left out.
    EXPECT_EQ(tokyo.find("2025"), std::string::npos) << tokyo;
}

TEST(KeyWindow, OnlyAForegroundActiveScenesKeyWindowCounts) {
    auto& app = UIApplication::sharedApplication();
    // The shared application keeps its scenes between tests, so the null and false results below
    // need a start from none.
    app.disconnectAllScenes();
    EXPECT_EQ(KeyWindow::GetKeyWindow(), nullptr);
    EXPECT_FALSE(KeyWindow::IsLandscape());

    UIWindowScene& background = app.connectScene();
    background.setActivationState(UISceneActivationState::Background);
    background.setInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft);
    UIWindow& hidden = background.addWindow();
    hidden.makeKeyWindow();
    EXPECT_EQ(KeyWindow::GetKeyWindow(), nullptr);

    UIWindowScene& front = app.connectScene();
    // This first window is never made key, so a lookup that simply took the scene's first window
    // would fail.
    front.addWindow();
    UIWindow& key = front.addWindow();
    key.makeKeyWindow();
    EXPECT_EQ(KeyWindow::GetKeyWindow(), &key);
    // The landscape background scene is still connected, so false shows that the orientation is
    // read from the active scene.
    EXPECT_FALSE(KeyWindow::IsLandscape());
    front.setInterfaceOrientation(UIInterfaceOrientation::LandscapeRight);
    EXPECT_TRUE(KeyWindow::IsLandscape());
    front.setInterfaceOrientation(UIInterfaceOrientation::PortraitUpsideDown);
    EXPECT_FALSE(KeyWindow::IsLandscape());
    ScreenModel::apply(DeviceProfile::phone());
}
