// Locked folders of the Files tab against our fprintd stand-in (python3-dbus)
// on a private bus given as the system bus: no reader, a match that
// opens every locked folder until the return to the foreground, a mismatch,
// and the lock toggle behind the check.
#include <gtest/gtest.h>

#include "files/screens/LVFilesViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/StatusBarNotice.h"
#include "platform/ui/UIImpactFeedbackGenerator.h"
#include "tests/files/screens/FileListSupport.h"
#include "tests/platform/auth/FprintdMock.h"

namespace {

namespace fs = std::filesystem;

class LockedFolders : public filestest::FileList {
protected:
    void SetUp() override {
        FileList::SetUp();
        fs::create_directories(D("A/inner"));
        fs::create_directories(D("B"));
        fs::create_directories(D("Open"));
        lv::UserDefaults::standard().setObject(lv::Value(lv::Array{lv::Value("/A"), lv::Value("/B")}),
                                               LVFilesViewController::kLockedFoldersKey);
        lv::StatusBarNotice::dismiss();
    }
    void TapRow(LVFilesViewController& list, const std::string& name) {
        auto f = Files(list);
        auto it = std::find(f.begin(), f.end(), name);
        ASSERT_NE(it, f.end()) << name;
        list.tableViewDidSelectRowAtIndexPath(list.tableView(), lv::NSIndexPath::indexPathForRow(long(it - f.begin()), 0));
    }
    // Runs the main loop until the check has answered (the reader's thread posts back).
    void WaitForCheck(authtest::FprintdMock& mock, long verifies) {
        lv::RunLoop::main().runUntil(
            [&] {
                auto c = mock.calls();
                return std::count(c.begin(), c.end(), "Release") >= verifies;
            },
            std::chrono::seconds(10));
        lv::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
        Settle();
    }
    static long Count(authtest::FprintdMock& mock, const char* method) {
        auto c = mock.calls();
        return long(std::count(c.begin(), c.end(), method));
    }
};

TEST_F(LockedFolders, WithoutAReaderTheNoticeShowsAndTheFolderStaysShut) {
    authtest::FprintdMock mock(R"({"device": false})");
    ASSERT_TRUE(mock.ready());
    LVFilesViewController& root = Open();
    TapRow(root, "A");
    Settle();
    EXPECT_EQ(&Top(), &root);
    EXPECT_TRUE(lv::StatusBarNotice::isShowing());
    EXPECT_EQ(lv::StatusBarNotice::currentMessage(), lv::NSLocalizedString("AUTH_NO_READER"));
    EXPECT_TRUE(lv::LVDataCenter::sharedInstance().isFilesLocked());
}

TEST_F(LockedFolders, AMatchOpensEveryLockedFolderUntilTheLockIsSetAgain) {
    authtest::FprintdMock mock(R"({"result": "verify-match"})");
    ASSERT_TRUE(mock.ready());
    LVFilesViewController& root = Open();
    TapRow(root, "A");
    WaitForCheck(mock, 1);
    ASSERT_NE(&Top(), &root);
    EXPECT_EQ(Top().path(), D("A"));
    EXPECT_FALSE(lv::LVDataCenter::sharedInstance().isFilesLocked());
    nav_->popToRootViewControllerAnimated(false);
    Settle();
    // A second locked folder: no new check.
    TapRow(root, "B");
    Settle();
    EXPECT_EQ(Top().path(), D("B"));
    EXPECT_EQ(Count(mock, "VerifyStart"), 1);
    nav_->popToRootViewControllerAnimated(false);
    Settle();
    // Back from the background the lock holds again: a new check.
    lv::LVDataCenter::sharedInstance().setIsFilesLocked(true);
    TapRow(root, "A");
    WaitForCheck(mock, 2);
    EXPECT_EQ(Count(mock, "VerifyStart"), 2);
    EXPECT_EQ(Top().path(), D("A"));
}

TEST_F(LockedFolders, AMismatchChangesNothing) {
    authtest::FprintdMock mock(R"({"result": "verify-no-match"})");
    ASSERT_TRUE(mock.ready());
    LVFilesViewController& root = Open();
    TapRow(root, "A");
    WaitForCheck(mock, 1);
    EXPECT_EQ(&Top(), &root);
    EXPECT_TRUE(lv::LVDataCenter::sharedInstance().isFilesLocked());
    // The lock toggle asks too, and a mismatch leaves the list as it was.
    auto f = Files(root);
    root.lockFolder(long(std::find(f.begin(), f.end(), "Open") - f.begin()));
    WaitForCheck(mock, 2);
    EXPECT_FALSE(root.isFolderLocked(D("Open")));
}

TEST_F(LockedFolders, TogglingALockAfterAMatchWritesTheList) {
    authtest::FprintdMock mock(R"({"result": "verify-match"})");
    ASSERT_TRUE(mock.ready());
    LVFilesViewController& root = Open();
    auto f = Files(root);
    const long open = long(std::find(f.begin(), f.end(), "Open") - f.begin());
    lv::UIImpactFeedbackGenerator::clearFiredImpacts();
    root.lockFolder(open);
    WaitForCheck(mock, 1);
    EXPECT_TRUE(root.isFolderLocked(D("Open")));
    EXPECT_EQ(lv::UIImpactFeedbackGenerator::firedImpacts().size(), 1u);
    auto stored = lv::UserDefaults::standard().arrayForKey(LVFilesViewController::kLockedFoldersKey);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.back().asString(), "/Open");
    // Unlocked now: the next toggle needs no check.
    const long a = long(std::find(f.begin(), f.end(), "A") - f.begin());
    root.lockFolder(a);
    EXPECT_FALSE(root.isFolderLocked(D("A")));
    EXPECT_EQ(Count(mock, "VerifyStart"), 1);
}

} // namespace
