// The Files tab in the window under Xvfb, inside the two-host test LAN
// (curl on the other host is the computer), driven by real clicks and keys
// (xdotool) as a person uses it: the WiFi transfer popup shows its whole
// message with the address and its illustration on the phone and the pad
// (pictures in test-output/files), a rename takes the name typed right
// after the alert shows, and the editing toolbar reaches the screen's
// bottom edge with nothing of the list showing through it, cutting files
// into a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "cast/screens/LVControlView.h"
#include "files/screens/LVFilesViewController.h"
#include "files/screens/LVUploadViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIMenu.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIStoryboard.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/host/GtkWindowHost.h"
#include "shell/LVDataCenter.h"
#include "shell/LVHelper.h"
#include "shell/UIStoryboardLumivo.h"
#include "tests/files/screens/FileListSupport.h"
#include "tests/platform/ui/host/HostTestSupport.h"
#include "tests/server/ServerTestWorld.h"

// Last: Xlib's macros would clash with the names above.
#include <gdk/x11/gdkx.h>

namespace {

namespace fs = std::filesystem;
using lv::test::pumpFor;
using lv::test::pumpUntil;
using lv::test::runWhilePumping;

lv::UIView* findView(lv::UIView& in, const std::function<bool(lv::UIView&)>& match) {
    if (!in.isHidden() && match(in)) return &in;
    for (const auto& sub : in.subviews())
        if (lv::UIView* v = findView(*sub, match)) return v;
    return nullptr;
}

lv::CGPoint centre(lv::CGRect f) { return {f.minX() + f.width() / 2, f.minY() + f.height() / 2}; }

class FilesWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_STREQ(getenv("LUMIVO_LAN"), "1") << "runs inside the test LAN only";
        ASSERT_NE(getenv("LUMIVO_LAN_PEER_PID"), nullptr) << "needs the second host of the test LAN";
        ASSERT_TRUE(lv::GtkWindowHost::displayAvailable());
        servertest::World::get();
        docs_ = lv::LVDataCenter::docPath();
        for (const auto& e : fs::directory_iterator(docs_)) fs::remove_all(e.path());
        LVFilesViewController::registerScenes();
        LVFilesViewController::FilesClipboard().reset();
    }
    void TearDown() override {
        if (popup_) popup_->dismiss(false);
        pumpFor(0.3);
        popup_.reset();
        lv::UIMenuPresenter::dismiss();
        if (auto panel = LVControlView::sharedInstance()) panel->detach();
        tabs_.reset();
        nav_.reset();
        host_.reset();
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        pumpFor(0.1);
        LVControlView::resetSharedInstance();
        lv::UIStoryboard::removeAll();
    }

    // The Files tab inside the tab bar controller, in a window of the device's size.
    LVFilesViewController& Show(const lv::DeviceProfile& device) {
        host_.reset();
        lv::UIApplication::sharedApplication().disconnectAllScenes();
        lv::ScreenModel::apply(device);
        host_ = std::make_unique<lv::GtkWindowHost>(lv::UIHostOptions{});
        tabs_ = filestest::showInTabs(nav_);
        host_->open();
        EXPECT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(host_->gtkWindow())); }));
        pumpFor(0.3);
        xid_ = std::to_string(gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(host_->gtkWindow()))));
        return List();
    }
    // What is presented over the tab, wherever in its chain it was asked for.
    lv::UIViewController* Presented() {
        for (lv::UIViewController* c : {static_cast<lv::UIViewController*>(&List()),
                                        static_cast<lv::UIViewController*>(nav_.get()),
                                        static_cast<lv::UIViewController*>(tabs_.get())})
            if (c->presentedViewController()) return c->presentedViewController();
        return nullptr;
    }
    LVFilesViewController& List() { return *dynamic_cast<LVFilesViewController*>(nav_->topViewController()); }
    lv::UIWindow& window() { return *lv::UIApplication::sharedApplication().keyWindow(); }
    void Settle() {
        window().layoutIfNeeded();
        host_->setNeedsRedraw();
        pumpFor(0.4);
    }
    // A click (button 1) or a right click (3: a long press) at a point of the window.
    void Click(lv::CGPoint p, int button = 1) {
        ASSERT_EQ(runWhilePumping({"xdotool", "mousemove", "--sync", "--window", xid_, std::to_string(int(p.x)),
                                   std::to_string(int(p.y)), "click", std::to_string(button)}),
                  0);
        Settle();
    }
    void Type(const std::string& text) {
        ASSERT_EQ(runWhilePumping({"xdotool", "windowfocus", "--sync", xid_}), 0);
        ASSERT_EQ(runWhilePumping({"xdotool", "type", "--delay", "20", text}), 0);
        Settle();
    }
    void Key(const std::string& key) {
        ASSERT_EQ(runWhilePumping({"xdotool", "key", key}), 0);
        Settle();
    }
    lv::CGPoint RowCentre(LVFilesViewController& list, const std::string& name) {
        auto ip = list.getFileIndexPath(list.path() + "/" + name);
        EXPECT_TRUE(ip) << name;
        if (!ip) return {};
        lv::UITableView& t = list.tableView();
        lv::CGRect f = t.rectForRowAtIndexPath(*ip);
        return t.convertPointToWindow({f.width() / 2, f.minY() + f.height() / 2});
    }
    // The menu entry of that key, as shown.
    lv::CGPoint Entry(const std::string& key) {
        lv::UIView* v = findView(window(), [&](lv::UIView& v) { return v.accessibilityIdentifier() == key; });
        EXPECT_NE(v, nullptr) << key;
        return v ? centre(v->frameInWindow()) : lv::CGPoint{};
    }
    lv::UIImage Picture(const std::string& name) {
        window().layoutIfNeeded();
        lv::UIImage render = lv::UIViewRenderer::imageOfView(window(), 1);
        const std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/files";
        fs::create_directories(dir);
        auto png = lv::UIImagePNGRepresentation(render);
        EXPECT_TRUE(png);
        if (png) std::ofstream(dir + "/" + name + ".png", std::ios::binary).write(
            reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        return render;
    }
    std::string D(const std::string& rel) const { return docs_ + "/" + rel; }

    std::string docs_, xid_;
    std::unique_ptr<lv::GtkWindowHost> host_;
    std::shared_ptr<lv::UINavigationController> nav_;
    std::shared_ptr<lv::UITabBarController> tabs_;
    std::shared_ptr<lv::PopupController> popup_;
};

// How many pixels of `rect` differ from its first by more than a little.
long Varied(const lv::Bitmap& bitmap, lv::CGRect rect) {
    const int x0 = std::max(0, int(rect.minX())), y0 = std::max(0, int(rect.minY()));
    const int x1 = std::min(bitmap.width(), int(rect.maxX())), y1 = std::min(bitmap.height(), int(rect.maxY()));
    if (x1 <= x0 || y1 <= y0) return 0;
    const lv::RGBA first = bitmap.pixel(x0, y0);
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            lv::RGBA p = bitmap.pixel(x, y);
            if (std::abs(p.r - first.r) + std::abs(p.g - first.g) + std::abs(p.b - first.b) > 30) ++n;
        }
    return n;
}

// The mean colour of the pixels of `rect` that stand out from `background`.
lv::RGBA Ink(const lv::Bitmap& bitmap, lv::CGRect rect, lv::RGBA background) {
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = std::max(0, int(rect.minY())); y < std::min(bitmap.height(), int(rect.maxY())); ++y)
        for (int x = std::max(0, int(rect.minX())); x < std::min(bitmap.width(), int(rect.maxX())); ++x) {
            lv::RGBA p = bitmap.pixel(x, y);
            if (std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) < 120) continue;
            r += p.r, g += p.g, b += p.b, ++n;
        }
    if (!n) return background;
    return {std::uint8_t(r / n), std::uint8_t(g / n), std::uint8_t(b / n), 255};
}

TEST_F(FilesWindow, TheWiFiTransferPopupShowsTheWholeAddressAndItsPicture) {
    for (const auto& [device, name] :
         {std::pair{lv::DeviceProfile::phone(), "wifi-phone"}, std::pair{lv::DeviceProfile::pad(), "wifi-pad"}}) {
        SCOPED_TRACE(name);
        LVFilesViewController& list = Show(device);
        // Opened from the main menu, as a person does.
        Click(centre(list.btnMenu->view()->frameInWindow()));
        ASSERT_TRUE(pumpUntil([] { return lv::UIMenuPresenter::isPresenting(); }));
        Click(Entry("FILE_UPLOAD"));
        auto* popup = dynamic_cast<lv::PopupController*>(list.presentedViewController());
        ASSERT_NE(popup, nullptr);
        popup_ = std::dynamic_pointer_cast<lv::PopupController>(popup->shared_from_this());
        auto& screen = dynamic_cast<LVUploadViewController&>(popup->contentController());
        ASSERT_TRUE(screen.webServer && screen.webServer->isRunning());
        Settle();
        lv::UIImage picture = Picture(name);

        // The address to type, and all of the message drawn inside the label.
        const std::string address = "http://" + lv::LVHelper::getIPAddress() + ":8080";
        EXPECT_NE(screen.lblMsg->text().find(address), std::string::npos) << screen.lblMsg->text();
        EXPECT_FALSE(screen.lblMsg->isTruncated());
        const lv::CGRect label = screen.lblMsg->frame();
        EXPECT_LE(screen.lblMsg->sizeThatFits({label.width(), 0}).height, label.height() + 0.5);
        const lv::CGRect content = screen.view().bounds();
        EXPECT_GE(label.minY(), content.minY());
        EXPECT_LE(label.maxY(), screen.btnStop->frame().minY());
        // The illustration is there and drawn.
        EXPECT_TRUE(screen.imageView->image());
        EXPECT_GT(screen.imageView->image() ? screen.imageView->image().size().width : 0, 0);
        const lv::CGRect art = screen.imageView->frameInWindow();
        EXPECT_GT(art.height(), 40);
        EXPECT_GT(Varied(*picture.CGImage(), art), long(art.width() * art.height() / 10)) << "a blank illustration";
        // The text is drawn: ink in the lower half of the label too.
        const lv::CGRect text = screen.lblMsg->frameInWindow();
        EXPECT_GT(Varied(*picture.CGImage(), {text.minX(), text.minY() + text.height() / 2, text.width(),
                                              text.height() / 2}),
                  50);

        // The other computer of the LAN uploads through the address shown.
        std::ofstream(D("../upload.src")) << "from the computer";
        EXPECT_EQ(std::system(("nsenter -t " + std::string(getenv("LUMIVO_LAN_PEER_PID")) +
                               " -n curl -s -o /dev/null --max-time 20 -F 'file=@" + D("../upload.src") +
                               ";filename=sent.txt' '" + address + "/uploads/uploadfile?to='")
                                  .c_str()),
                  0);
        EXPECT_TRUE(pumpUntil([&] { return screen.filesUploaded == 1; }));
        Click(centre(screen.btnStop->frameInWindow()));
        EXPECT_TRUE(pumpUntil([&] { return !list.presentedViewController(); }));
        popup_.reset();
        EXPECT_TRUE(list.getFileIndexPath(D("sent.txt")));
        fs::remove(D("sent.txt"));
    }
}

TEST_F(FilesWindow, ARenameTakesTheNameTypedRightAfterTheAlertShows) {
    std::ofstream(D("notes.txt")) << "notes";
    LVFilesViewController& list = Show(lv::DeviceProfile::phone());
    Click(RowCentre(list, "notes.txt"), 3);
    ASSERT_TRUE(pumpUntil([] { return lv::UIMenuPresenter::isPresenting(); }));
    Settle();
    Click(Entry("FILE_RENAME"));
    lv::UIAlertController* alert = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        alert = dynamic_cast<lv::UIAlertController*>(Presented());
        return alert != nullptr;
    }));
    ASSERT_TRUE(pumpUntil([&] { return alert->textFields().front()->isFirstResponder(); }))
        << "the field takes the keyboard at once";
    // No click into the field: the typing replaces the selected name, the extension kept.
    Type("holiday");
    EXPECT_EQ(alert->textFields().front()->text(), "holiday");
    Key("Return");
    if (Presented()) {
        lv::UIView* ok = findView(alert->view(), [](lv::UIView& v) {
            auto* b = dynamic_cast<lv::UIButton*>(&v);
            return b && b->currentTitle() == lv::NSLocalizedString("OK");
        });
        ASSERT_NE(ok, nullptr);
        Click(centre(ok->frameInWindow()));
    }
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(D("holiday.txt")); }));
    EXPECT_FALSE(fs::exists(D("notes.txt")));
    EXPECT_FALSE(fs::exists(D("notesholiday.txt")));
}

TEST_F(FilesWindow, TheEditingToolbarReachesTheBottomAndMovesTheSelection) {
    fs::create_directory(D("Trip"));
    // More rows than the screen holds: some of them lie under the toolbar.
    for (int i = 0; i < 16; ++i) std::ofstream(D("more " + std::to_string(i) + ".txt")) << i;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) std::ofstream(D(name)) << name;
    LVFilesViewController& list = Show(lv::DeviceProfile::phone());
    Click(centre(list.btnMenu->view()->frameInWindow()));
    Click(Entry("FILE_SELECT"));
    ASSERT_TRUE(list.isEditing());
    const lv::CGRect bar = list.realToolbar->frameInWindow();
    EXPECT_EQ(bar.maxY(), window().bounds().height());
    EXPECT_EQ(list.backToolbar->frameInWindow(), bar);
    // Between its buttons the bar is one colour: no row and no footer shows through.
    lv::UIImage picture = Picture("editing-phone");
    long ink = 0;
    double x = bar.minX();
    std::vector<lv::CGRect> buttons;
    for (const auto& sub : list.realToolbar->subviews())
        if (!sub->isHidden()) buttons.push_back(sub->frameInWindow());
    std::sort(buttons.begin(), buttons.end(), [](auto& a, auto& b) { return a.minX() < b.minX(); });
    for (const lv::CGRect& b : buttons) {
        ink += Varied(*picture.CGImage(), {x + 2, bar.minY() + 2, b.minX() - x - 4, bar.height() - 4});
        x = b.maxX();
    }
    EXPECT_EQ(ink, 0) << "something of the list is drawn inside the toolbar";
    ASSERT_EQ(buttons.size(), 5u);

    // Two files selected by clicks, cut with the toolbar, pasted into Trip.
    Click(RowCentre(list, "a.txt"));
    Click(RowCentre(list, "b.txt"));
    EXPECT_EQ(list.selectedFiles, (std::vector<std::string>{"a.txt", "b.txt"}));
    // Every button enabled now, all drawn in one tint.
    lv::UIImage enabled = Picture("editing-selected-phone");
    const lv::RGBA background = enabled.CGImage()->pixel(int(bar.minX()) + 3, int(bar.maxY()) - 3);
    std::vector<lv::RGBA> inks;
    for (const lv::CGRect& b : buttons) inks.push_back(Ink(*enabled.CGImage(), b, background));
    for (std::size_t i = 1; i < inks.size(); ++i)
        EXPECT_LT(std::abs(inks[i].r - inks[0].r) + std::abs(inks[i].g - inks[0].g) + std::abs(inks[i].b - inks[0].b),
                  60)
            << "button " << i << " is drawn in another colour";
    Click(centre(list.btnCut->view()->frameInWindow()));
    EXPECT_FALSE(list.isEditing());
    Click(RowCentre(list, "Trip"));
    ASSERT_TRUE(pumpUntil([&] { return List().path() == D("Trip"); }));
    LVFilesViewController& trip = List();
    Settle();
    Click(centre(trip.btnMenu->view()->frameInWindow()));
    Click(Entry("FILE_PASTE"));
    EXPECT_TRUE(pumpUntil([&] { return fs::exists(D("Trip/a.txt")) && fs::exists(D("Trip/b.txt")); }));
    EXPECT_FALSE(fs::exists(D("a.txt")));
    EXPECT_TRUE(fs::exists(D("c.txt")));
}

} // namespace
