#include "platform/media/PhotoLibrary.h"
#include "platform/media/PhotoLibraryIndex.h"
#include "platform/media/PhotoLibraryScan.h"
#include "platform/foundation/RunLoop.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/platform/media/PhotoFixture.h"

namespace lv {
namespace {

using namespace std::chrono_literals;

double seconds(const std::optional<PHDate>& d) {
    return d ? d->timeIntervalSince1970() : -1;
}

double utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900; t.tm_mon = mo - 1; t.tm_mday = d; t.tm_hour = h; t.tm_min = mi; t.tm_sec = s;
    return double(timegm(&t));
}

class PhotoLibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = test::makeTempDir("photo-library");
        root_ = test::makePhotoFixture(dir_);
        ASSERT_FALSE(root_.empty());
    }

    // A library on a private copy of the fixture, so a test may change it.
    static std::string copyFixture(const std::string& name) {
        std::string copy = dir_ + "/" + name;
        EXPECT_EQ(test::run("rm -rf '" + copy + "' && cp -a '" + root_ + "' '" + copy + "'"), 0);
        return copy;
    }

    static PhotoLibraryConfig config(const std::string& root, bool watch = false) {
        PhotoLibraryConfig c;
        c.root = root;
        c.indexPath = root + ".index.sqlite";
        c.watch = watch;
        c.quietTime = 100ms;
        return c;
    }

    static std::map<std::string, PHAsset> byName(const PHPhotoLibrary& lib) {
        std::map<std::string, PHAsset> out;
        for (const auto& [id, a] : lib.snapshot()->byId) out[a.record().relativePath] = a;
        return out;
    }

    static inline std::string dir_, root_;
};

TEST_F(PhotoLibraryTest, AssetsCarryWhatTheFilesSay) {
    PHPhotoLibrary lib(config(copyFixture("assets")));
    auto assets = byName(lib);
    struct Case {
        const char* file;
        PHAssetMediaType type;
        int width, height;
        double created;  // < 0: not checked here
        unsigned subtypes;
    } cases[] = {
        {"IMG_0044.JPG", PHAssetMediaType::Image, 400, 600, utc(2024, 5, 1, 7, 0, 0), 0},  // orientation 6 turns it
        {"IMG_0043.MOV", PHAssetMediaType::Video, 36, 64, utc(2024, 6, 11, 8, 0, 0), 0},  // display matrix turns it
        {"Screenshot.png", PHAssetMediaType::Image, 32, 20, 1704024000, 0},               // no EXIF: mtime
        {"IMG_0050.JPG", PHAssetMediaType::Image, 48, 48, -1, PHAssetMediaSubtypePhotoLive},
        {"Holiday/IMG_0100.JPG", PHAssetMediaType::Image, 40, 30, utc(2022, 8, 15, 12, 0, 0), 0},
        {"Shared/Family/IMG_0200.JPG", PHAssetMediaType::Image, 30, 30, utc(2021, 1, 2, 3, 4, 5), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(assets.count(c.file));
        const PHAsset& a = assets[c.file];
        EXPECT_EQ(a.mediaType(), c.type);
        EXPECT_EQ(a.pixelWidth(), c.width);
        EXPECT_EQ(a.pixelHeight(), c.height);
        if (c.created >= 0) {
            EXPECT_DOUBLE_EQ(seconds(a.creationDate()), c.created);
        }
        EXPECT_EQ(a.mediaSubtypes(), c.subtypes);
        EXPECT_EQ(a.localIdentifier().find('.'), std::string::npos);
    }
    EXPECT_NEAR(assets["IMG_0043.MOV"].duration(), 1.0, 0.2);
    EXPECT_EQ(assets["IMG_0044.JPG"].duration(), 0);

    // The Live Photo's movie is part of the still, not an asset of its own.
    EXPECT_FALSE(assets.count("IMG_0050.MOV"));
    auto res = PHAsset::assetResourcesForAsset(assets["IMG_0050.JPG"]);
    ASSERT_EQ(res.size(), 2u);
    EXPECT_EQ(res[0].type, PHAssetResourceType::Photo);
    EXPECT_EQ(res[0].originalFilename, "IMG_0050.JPG");
    EXPECT_EQ(res[1].type, PHAssetResourceType::PairedVideo);
    EXPECT_EQ(res[1].originalFilename, "IMG_0050.MOV");
    EXPECT_EQ(res[1].uniformTypeIdentifier, "com.apple.quicktime-movie");

    EXPECT_TRUE(assets["Secret.JPG"].isHidden());
    EXPECT_TRUE(assets["Holiday/IMG_0101.JPG"].isFavorite());
    EXPECT_FALSE(assets["Holiday/IMG_0100.JPG"].isFavorite());
    EXPECT_FALSE(assets.count(".trash/IMG_0300.JPG"));

    // Identifiers stay the same from one library to the next, however the folder is written.
    PhotoLibraryConfig sameFolder = config(lib.root());
    sameFolder.root += "/";
    sameFolder.indexPath.clear();
    PHPhotoLibrary again(sameFolder);
    EXPECT_EQ(byName(again).size(), assets.size());
    EXPECT_EQ(byName(again)["IMG_0044.JPG"].localIdentifier(), assets["IMG_0044.JPG"].localIdentifier());
}

// Linux names are bytes: what the library hands on as text is UTF-8 all the
// same, while the files are still read by their own names.
TEST_F(PhotoLibraryTest, NamesThatAreNotUtf8BecomeText) {
    std::string root = dir_ + "/bytes";
    const std::string album = "Caf\xE9", odd = "\xFF\xFEIMG_1.JPG", good = "caf\xC3\xA9 \xF0\x9F\x93\xB7.JPG";
    ASSERT_EQ(test::run("mkdir -p '" + root + "/" + album + "' && cp '" + root_ + "/IMG_0042.JPG' '" + root + "/" +
                        album + "/" + odd + "' && cp '" + root_ + "/IMG_0042.JPG' '" + root + "/" + good + "'"),
              0);
    PHPhotoLibrary lib(config(root));
    auto assets = byName(lib);
    ASSERT_EQ(assets.size(), 2u);
    const PHAsset& a = assets[album + "/" + odd];
    ASSERT_TRUE(a);
    EXPECT_EQ(a.pixelWidth(), 400);
    EXPECT_EQ(PHAsset::assetResourcesForAsset(a).at(0).originalFilename, "\uFFFD\uFFFDIMG_1.JPG");
    EXPECT_EQ(PHAsset::assetResourcesForAsset(assets[good]).at(0).originalFilename, good);
    auto albums = lib.fetchAssetCollectionsWithType(PHAssetCollectionType::Album, PHAssetCollectionSubtypeAny, nullptr);
    ASSERT_EQ(albums.count(), 1u);
    EXPECT_EQ(albums.firstObject().localizedTitle(), std::optional<std::string>("Caf\uFFFD"));
    EXPECT_EQ(lib.fetchAssetsInAssetCollection(albums.firstObject(), nullptr).count(), 1u);
}

// A folder that cannot be opened (replaced while the scan looks, or, as
// here, with no file descriptor left for it) is left out alone; every other
// folder is still read, whatever order the listing comes in.
TEST_F(PhotoLibraryTest, AFolderThatCannotBeOpenedLeavesTheRest) {
    std::string root = dir_ + "/unopenable";
    const int albums = 30;
    ASSERT_EQ(test::run("mkdir -p '" + root + "' && for i in $(seq 1 " + std::to_string(albums) + "); do mkdir '" +
                        root + "/A'$i && cp '" + root_ + "/Screenshot.png' '" + root + "/A'$i/; done && cd '" + root +
                        "' && mkdir -p Deep/$(seq -s / 1 40)"),
              0);
    PhotoLibraryConfig c = config(root);
    c.indexPath.clear();
    // Few descriptors: enough to read one folder and one file at a time, not to hold the deep chain open.
    int open = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) { (void)e; ++open; }
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = rlim_t(open + 8);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::size_t found = 0, listed = 0;
    {
        PHPhotoLibrary lib(c);
        found = byName(lib).size();
        listed = lib.fetchAssetCollectionsWithType(PHAssetCollectionType::Album, PHAssetCollectionSubtypeAlbumRegular,
                                                   nullptr).count();
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(found, std::size_t(albums));
    EXPECT_EQ(listed, std::size_t(albums + 1));  // and the empty "Deep"
}

TEST_F(PhotoLibraryTest, CollectionsFollowTheFolders) {
    PHPhotoLibrary lib(config(copyFixture("collections")));
    auto titles = [](const PHFetchResult<PHAssetCollection>& r) {
        std::vector<std::pair<long, std::string>> out;
        for (const auto& c : r) out.emplace_back(c.assetCollectionSubtype(), c.localizedTitle().value_or("-"));
        return out;
    };
    auto smart = lib.fetchAssetCollectionsWithType(PHAssetCollectionType::SmartAlbum, PHAssetCollectionSubtypeAny, nullptr);
    // The library's own album comes last, so callers must not rely on fetch order.
    EXPECT_EQ(titles(smart), (std::vector<std::pair<long, std::string>>{
                                 {202, "Videos"}, {203, "Favorites"}, {205, "Hidden"},
                                 {1000000201, "Recently Deleted"}, {209, "Recents"}}));
    auto albums = lib.fetchAssetCollectionsWithType(PHAssetCollectionType::Album, PHAssetCollectionSubtypeAny, nullptr);
    EXPECT_EQ(titles(albums), (std::vector<std::pair<long, std::string>>{{2, "Empty"}, {2, "Holiday"}, {101, "Family"}}));
    EXPECT_EQ(lib.fetchAssetCollectionsWithType(PHAssetCollectionType::Album, PHAssetCollectionSubtypeAlbumCloudShared,
                                                nullptr).count(), 1u);

    auto names = [&](const PHAssetCollection& c, const PHFetchOptions* o = nullptr) {
        std::vector<std::string> out;
        for (const auto& a : lib.fetchAssetsInAssetCollection(c, o)) out.push_back(a.record().relativePath);
        return out;
    };
    using V = std::vector<std::string>;
    // Oldest first; the hidden photo, the trash and the shared album stay out of the library.
    EXPECT_EQ(names(smart.objectAtIndex(4)), (V{"Holiday/IMG_0100.JPG", "Holiday/IMG_0101.JPG", "Holiday/IMG_0043.MOV",
                                                "Screenshot.png", "IMG_0044.JPG", "IMG_0060.HEIC", "IMG_0042.JPG", "IMG_0050.JPG",
                                                "IMG_0043.MOV"}));
    EXPECT_EQ(names(smart.objectAtIndex(0)), (V{"Holiday/IMG_0043.MOV", "IMG_0043.MOV"}));
    EXPECT_EQ(names(smart.objectAtIndex(2)), (V{"Secret.JPG"}));
    EXPECT_EQ(names(smart.objectAtIndex(3)), (V{".trash/IMG_0300.JPG"}));
    EXPECT_EQ(names(albums.objectAtIndex(0)), V{});
    EXPECT_EQ(names(albums.objectAtIndex(2)), (V{"Shared/Family/IMG_0200.JPG"}));
    PHFetchOptions withHidden;
    withHidden.includeHiddenAssets = true;
    EXPECT_EQ(names(smart.objectAtIndex(4), &withHidden).size(), 10u);
    PHFetchOptions videosOnly;
    videosOnly.mediaType = PHAssetMediaType::Video;
    videosOnly.fetchLimit = 1;
    EXPECT_EQ(names(smart.objectAtIndex(4), &videosOnly), (V{"Holiday/IMG_0043.MOV"}));

    // Lookup by identifier: hidden assets only when asked for, trashed ones never.
    auto all = lib.snapshot()->byId;
    std::string secret, shared;
    for (const auto& [id, a] : all) {
        if (a.record().relativePath == "Secret.JPG") secret = id;
        if (a.record().relativePath == "Shared/Family/IMG_0200.JPG") shared = id;
    }
    EXPECT_EQ(lib.fetchAssetsWithLocalIdentifiers({secret, shared, "nope"}, nullptr).count(), 1u);
    EXPECT_EQ(lib.fetchAssetsWithLocalIdentifiers({secret, shared}, &withHidden).count(), 2u);
    auto trashed = lib.fetchAssetsInAssetCollection(smart.objectAtIndex(3), nullptr).firstObject();
    EXPECT_EQ(lib.fetchAssetsWithLocalIdentifiers({trashed.localIdentifier()}, &withHidden).count(), 0u);
}

TEST_F(PhotoLibraryTest, MomentsAreDaysGatheredByMonthAndYear) {
    PHPhotoLibrary lib(config(copyFixture("moments")));
    auto clusters = lib.fetchMomentListsWithSubtype(PHCollectionListSubtypeMomentListCluster, nullptr);
    auto years = lib.fetchMomentListsWithSubtype(PHCollectionListSubtypeMomentListYear, nullptr);
    auto momentCounts = [&](const PHFetchResult<PHCollectionList>& lists) {
        std::vector<size_t> out;
        for (const auto& l : lists) out.push_back(lib.fetchCollectionsInCollectionList(l, nullptr).count());
        return out;
    };
    // 2022-08 (three days), 2023-12, 2024-05, 2024-06 (days 10, 11 and the hidden 12th).
    EXPECT_EQ(momentCounts(clusters), (std::vector<size_t>{3, 1, 1, 3}));
    EXPECT_EQ(momentCounts(years), (std::vector<size_t>{3, 1, 4}));
    auto june = lib.fetchCollectionsInCollectionList(clusters.objectAtIndex(3), nullptr);
    EXPECT_EQ(june.objectAtIndex(0).assetCollectionType(), PHAssetCollectionType::Moment);
    EXPECT_FALSE(june.objectAtIndex(0).localizedTitle());
    // A moment of only hidden assets exists but fetches nothing by default.
    EXPECT_EQ(lib.fetchAssetsInAssetCollection(june.objectAtIndex(2), nullptr).count(), 0u);
    EXPECT_TRUE(june.objectAtIndex(0).startDate());
}

TEST_F(PhotoLibraryTest, UnreadableFolderIsDeniedAndEmpty) {
    PHPhotoLibrary lib(config(dir_ + "/does-not-exist"));
    EXPECT_EQ(lib.authorizationStatus(), PHAuthorizationStatus::Denied);
    EXPECT_EQ(lib.fetchAssetsWithOptions(nullptr).count(), 0u);
    EXPECT_EQ(lib.fetchAssetCollectionsWithType(PHAssetCollectionType::SmartAlbum, PHAssetCollectionSubtypeAny, nullptr)
                  .count(), 0u);
}

// The index is trusted while a file's size and mtime stay; a changed file is read again.
TEST_F(PhotoLibraryTest, IndexSparesRereadingUnchangedFiles) {
    std::string root = copyFixture("index");
    { PHPhotoLibrary first(config(root)); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root + ".index.sqlite").c_str(), &db), SQLITE_OK);
    int rows = -1;
    sqlite3_exec(db, "SELECT count(*) FROM files", [](void* p, int, char** v, char**) {
        *static_cast<int*>(p) = std::atoi(v[0]); return 0; }, &rows, nullptr);
    EXPECT_EQ(rows, 13);  // every still and video, the paired movie and the trash included
    ASSERT_EQ(sqlite3_exec(db, "UPDATE files SET width = 999 WHERE path = 'IMG_0042.JPG'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    {
        PHPhotoLibrary second(config(root));
        EXPECT_EQ(byName(second)["IMG_0042.JPG"].pixelWidth(), 999);
    }
    struct stat st {};
    ASSERT_EQ(::stat((root + "/IMG_0042.JPG").c_str(), &st), 0);
    timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 5, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root + "/IMG_0042.JPG").c_str(), times, 0), 0);
    PHPhotoLibrary third(config(root));
    EXPECT_EQ(byName(third)["IMG_0042.JPG"].pixelWidth(), 400);

    // A damaged index is started afresh.
    ASSERT_EQ(test::run("echo garbage > '" + root + ".index.sqlite'"), 0);
    PHPhotoLibrary fourth(config(root));
    EXPECT_EQ(byName(fourth)["IMG_0042.JPG"].pixelWidth(), 400);
    EXPECT_EQ(byName(fourth).size(), 11u);
}

// A first scan of a large folder takes long; a library that goes away stops
// it instead of waiting for it, and keeps in its index only what it read.
TEST_F(PhotoLibraryTest, GoingAwayStopsTheScanUnderWay) {
    const int files = 300;
    std::string root = dir_ + "/many";
    ASSERT_EQ(test::run("mkdir -p '" + root + "' && for i in $(seq 1 " + std::to_string(files) + "); do ln '" +
                        root_ + "/IMG_0043.MOV' '" + root + "/V'$i.MOV; done"),
              0);
    {
        PhotoLibraryConfig c = config(root);
        c.scanInBackground = true;
        PHPhotoLibrary lib(c);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((root + ".index.sqlite").c_str(), &db), SQLITE_OK);
    int rows = -1;
    sqlite3_exec(db, "SELECT count(*) FROM files", [](void* p, int, char** v, char**) {
        *static_cast<int*>(p) = std::atoi(v[0]); return 0; }, &rows, nullptr);
    sqlite3_close(db);
    EXPECT_GE(rows, 0);
    EXPECT_LT(rows, files);

    // The next library reads the rest.
    PHPhotoLibrary again(config(root));
    EXPECT_EQ(byName(again).size(), std::size_t(files));
}

// A library starting from its index shows the last scan's state without
// reading a file, so a large library is there at once.
TEST_F(PhotoLibraryTest, IndexAloneRebuildsTheLastState) {
    std::string root = copyFixture("from-index");
    std::map<std::string, std::string> before;
    {
        PHPhotoLibrary lib(config(root));
        for (const auto& [path, a] : byName(lib))
            before[path] = a.localIdentifier() + " " + std::to_string(a.pixelWidth()) + " " +
                           std::to_string(a.mediaSubtypes()) + " " + std::to_string(a.isHidden());
    }
    // The files are gone; the index still knows them.
    ASSERT_EQ(test::run("cd '" + root + "' && rm -f *.JPG *.MOV *.png *.HEIC Holiday/*"), 0);
    PhotoLibraryIndex index(root + ".index.sqlite");
    auto state = photo::snapshotFromIndex(root, index);
    std::map<std::string, std::string> after;
    for (const auto& [id, a] : state->byId)
        after[a.record().relativePath] = a.localIdentifier() + " " + std::to_string(a.pixelWidth()) + " " +
                                         std::to_string(a.mediaSubtypes()) + " " + std::to_string(a.isHidden());
    EXPECT_EQ(after, before);
    EXPECT_EQ(state->smartAlbums.size(), 5u);
    EXPECT_EQ(state->clusters.size(), 4u);
}

class RecordingObserver : public PHPhotoLibraryChangeObserver {
public:
    void photoLibraryDidChange(const PHChange& change) override {
        std::lock_guard<std::mutex> lock(mutex);
        onMain = RunLoop::isMainThread();
        if (watched) details = change.changeDetailsForFetchResult(*watched);
        if (album) albumDetails = change.changeDetailsForObject(album);
        ++calls;
        cv.notify_all();
    }
    bool waitFor(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, 10s, [&] { return calls >= n; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    int calls = 0;
    bool onMain = true;
    std::optional<PHFetchResult<PHAsset>> watched;
    PHAssetCollection album;
    std::optional<PHFetchResultChangeDetails<PHAsset>> details;
    std::optional<PHObjectChangeDetails> albumDetails;
};

TEST_F(PhotoLibraryTest, FolderChangesReachObserversOffTheMainThread) {
    std::string root = copyFixture("changes");
    PHPhotoLibrary lib(config(root, /*watch=*/true));
    auto albums = lib.fetchAssetCollectionsWithType(PHAssetCollectionType::Album, PHAssetCollectionSubtypeAlbumRegular,
                                                    nullptr);
    PHAssetCollection holiday = albums.objectAtIndex(1);
    RecordingObserver observer;
    observer.watched = lib.fetchAssetsInAssetCollection(holiday, nullptr);
    observer.album = holiday;
    lib.registerChangeObserver(&observer);

    // A copy lands in the album: one change, the new photo inserted at its date.
    ASSERT_EQ(test::run("cp '" + root + "/IMG_0042.JPG' '" + root + "/Holiday/IMG_0102.JPG'"), 0);
    ASSERT_TRUE(observer.waitFor(1));
    {
        std::lock_guard<std::mutex> lock(observer.mutex);
        EXPECT_FALSE(observer.onMain);
        ASSERT_TRUE(observer.details);
        EXPECT_EQ(observer.details->fetchResultAfterChanges.count(), 4u);
        EXPECT_EQ(observer.details->insertedIndexes, std::vector<size_t>{3});
        EXPECT_TRUE(observer.details->removedIndexes.empty());
        ASSERT_TRUE(observer.albumDetails);
        EXPECT_TRUE(observer.albumDetails->assetContentChanged);
        observer.watched = observer.details->fetchResultAfterChanges;
    }
    EXPECT_EQ(lib.fetchAssetsInAssetCollection(holiday, nullptr).count(), 4u);

    // A folder made after the start is watched too; unrelated fetches report no details.
    ASSERT_EQ(test::run("mkdir '" + root + "/Party' && cp '" + root + "/Screenshot.png' '" + root + "/Party/x.png'"), 0);
    ASSERT_TRUE(observer.waitFor(2));
    auto party = lib.fetchAssetCollectionsWithType(PHAssetCollectionType::Album, PHAssetCollectionSubtypeAlbumRegular,
                                                   nullptr);
    ASSERT_EQ(party.count(), 3u);
    // Both files may arrive in one quiet period or two; wait for the album to hold its photo.
    for (int i = 0; i < 50 && lib.fetchAssetsInAssetCollection(party.objectAtIndex(2), nullptr).count() == 0; ++i)
        observer.waitFor(observer.calls + 1);
    EXPECT_EQ(lib.fetchAssetsInAssetCollection(party.objectAtIndex(2), nullptr).count(), 1u);
    lib.unregisterChangeObserver(&observer);
}

} // namespace
} // namespace lv
