/*
 * Opens five generated files in the preview controller and checks that each gets the page its kind
 * calls for, with the right content. The suite writes the files once; SetUp then lists them in a
 * fixed order, and presents a navigation controller holding the preview before each test. Tests
 * page by index or by the next-item call, lay out the window so the new page's views exist, and
 * find them by identifier. Leaving is tested too: paging on stops the audio, and Done tells the
 * delegate and frees the preview.
 */
#include <gtest/gtest.h>

#include <cairo-pdf.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/AtomicFile.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/media/GstSupport.h"
#include "platform/ui/AVPlayerViewController.h"
#include "platform/ui/QLPdfView.h"
#include "platform/ui/QLPreviewController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIInspector.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/media/PhotoFixture.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

// A data source over a plain list. The lookup doesn't check its index, so it relies on being asked
// only for 0 up to the count less one.
struct Files : QLPreviewControllerDataSource {
    std::int64_t numberOfPreviewItemsInPreviewController(QLPreviewController&) override { return std::int64_t(urls.size()); }
    std::string previewController(QLPreviewController&, std::int64_t i) override { return urls[std::size_t(i)]; }
    std::vector<std::string> urls;
};

// A two-page PDF drawn with cairo: a red page and a blue one, each with a line of text.
void writePdf(const std::string& path) {
    cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 300, 400);
    cairo_t* cr = cairo_create(s);
    for (auto [r, g, b] : {std::tuple{0.9, 0.1, 0.1}, std::tuple{0.1, 0.2, 0.9}}) {
        cairo_set_source_rgb(cr, r, g, b);
        // The box covers y 30 to 230 of a page 400 high. The pixel check further down depends on
        // that.
        cairo_rectangle(cr, 30, 30, 240, 200);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 30, 300);
        cairo_set_font_size(cr, 24);
        cairo_show_text(cr, "Lumivo page");
        // Ends the page and starts an empty one, so two passes give two pages.
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Letting go of the last reference finishes the surface, which is when the PDF is completed on
    // disk. The context holds a reference as well and has to go first.
    cairo_surface_destroy(s);
}

class PreviewTest : public UITest {
protected:
    static void SetUpTestSuite() {
        dir_ = test::makeTempDir("lumivo-preview");
        ASSERT_FALSE(dir_.empty());
        auto ctx = GraphicsContext::imageContext({120, 80}, true, 1);
        ctx->fillRect({{0, 0}, {120, 80}}, {0.1, 0.7, 0.3, 1});
        auto png = UIImagePNGRepresentation(std::move(*ctx).takeImage());
        AtomicFile::write(dir_ + "/green.png", std::string(png->begin(), png->end()));
        // The umlauts take two bytes each in UTF-8 and show whether the text page decodes the file
        // properly.
        AtomicFile::write(dir_ + "/notes.txt", "Grüße aus Lumivo\nsecond line\n");
        // The blank in the name has to survive the way into a URI and back, as the title is
        // expected to read "two pages.pdf".
        writePdf(dir_ + "/two pages.pdf");
        test::ffmpeg("-f lavfi -i sine=d=2 -c:a libmp3lame " + test::shellQuote(dir_ + "/tone.mp3"));
        // 2500 bytes give the "2.5 KB" expected later. The pattern contains zero bytes, the first
        // at index 0, so the string is written with its full length and not as C text.
        std::string blob(2500, '\0');
        for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = char(i * 7);
        AtomicFile::write(dir_ + "/data.bin", blob);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void SetUp() override {
        // The base class goes first, as the rest of this method uses the window.
        UITest::SetUp();
        // The tests address the files by their place in this list: 0 image, 1 text, 2 PDF, 3
        // audio, 4 other. A new file belongs at the end, and the paging test then needs a row for
        // it.
        for (const char* name : {"green.png", "notes.txt", "two pages.pdf", "tone.mp3", "data.bin"})
            files_.urls.push_back(gst::uriFor(dir_ + "/" + name));
        root_ = std::make_shared<UIViewController>();
        window().setRootViewController(root_);
        window().makeKeyAndVisible();
        preview_ = std::make_shared<QLPreviewController>();
        // The preview gets the address of files_, which is filled above before the preview can ask
        // for an item.
        preview_->dataSource = &files_;
        auto nav = std::make_shared<UINavigationController>(preview_);
        nav->modalPresentationStyle = UIModalPresentationStyle::FullScreen;
        root_->presentViewController(nav, false);
        advance(0.5);
    }
    std::string dump() { return UIInspector::dump(window()); }

    static inline std::string dir_;
    Files files_;
    std::shared_ptr<UIViewController> root_;
    std::shared_ptr<QLPreviewController> preview_;
};

TEST_F(PreviewTest, EachKindOfFileShowsItsPage) {
    struct Want {
        QLPreviewKind kind;
        const char* page;
        const char* title;
    };
    // The rows follow the order in which SetUp lists the files, as the loop reaches each one by
    // paging forward once.
    const Want wants[] = {
        {QLPreviewKind::Image, "preview.image", "green.png"},
        {QLPreviewKind::Text, "preview.text", "notes.txt"},
        {QLPreviewKind::PDF, "preview.pdf", "two pages.pdf"},
        {QLPreviewKind::Audio, "preview.audio", "tone.mp3"},
        {QLPreviewKind::Other, "preview.file", "data.bin"},
    };
    for (std::size_t i = 0; i < std::size(wants); ++i) {
        SCOPED_TRACE(wants[i].title);
        // The first item is already open after SetUp, so the first pass doesn't page.
        if (i > 0) {
            ASSERT_TRUE(preview_->showNextItem());
        }
        window().layoutIfNeeded();
        EXPECT_EQ(preview_->currentPreviewItemIndex(), std::int64_t(i));
        EXPECT_EQ(preview_->currentPreviewKind(), wants[i].kind);
        EXPECT_EQ(preview_->title(), wants[i].title);
        std::string text = dump();
        EXPECT_NE(text.find(wants[i].page), std::string::npos) << text;
    }
    // On the last item the call returns false: paging doesn't wrap round to the first.
    EXPECT_FALSE(preview_->showNextItem());
}

TEST_F(PreviewTest, TextImageAndPdfPagesShowTheirContent) {
    window().layoutIfNeeded();
    auto* image = dynamic_cast<UIImageView*>(UIInspector::findByIdentifier(window(), "preview.image"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->image().size(), (CGSize{120, 80}));
    // A double tap zooms the picture.
    UIEventDriver driver(window());
    driver.tap(*image);
    // The two taps are 0.1 s apart, close enough to count as one double tap. The longer advance
    // afterwards lets the zoom finish.
    advance(0.1);
    driver.tap(*image);
    advance(0.5);
    EXPECT_GT(image->transform().a, 1.0);

    preview_->setCurrentPreviewItemIndex(1);
    window().layoutIfNeeded();
    auto* text = dynamic_cast<UILabel*>(UIInspector::findByIdentifier(window(), "preview.text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Grüße aus Lumivo\nsecond line\n");

    preview_->setCurrentPreviewItemIndex(2);
    window().layoutIfNeeded();
    auto* pdf = dynamic_cast<QLPdfView*>(UIInspector::findByIdentifier(window(), "preview.pdf"));
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(pdf->pageCount(), 2);
    EXPECT_NE(dump().find("pages=2"), std::string::npos);
    UIImage shot = UIViewRenderer::imageOfView(window(), 1);
    auto png = UIImagePNGRepresentation(shot);
    AtomicFile::write(test::outputDir() + "/preview-pdf.png", std::string(png->begin(), png->end()));
    // The first page's red box is drawn where the page lies.
    CGRect page = pdf->convertRectToView(pdf->pageRect(0), nullptr);
    // Half the page's width and 0.3 of its height is the point (150, 120) on the 300 x 400 page,
    // inside the box. Its red is 0.9, about 230 of 255, and its green 0.1, about 26.
    RGBA box = shot.CGImage()->pixel(int(page.origin.x + page.size.width / 2), int(page.origin.y + page.size.height * 0.3));
    EXPECT_GT(box.r, 180);
    EXPECT_LT(box.g, 80);
    // Moving down through the document reaches the second page.
    pdf->setOffset(pdf->contentHeight());
    // Pages count from 0, so 1 is the second page.
    EXPECT_EQ(pdf->currentPage(), 1);
}

TEST_F(PreviewTest, AudioPlaysInThePlayerAndOtherFilesOpenOutside) {
    preview_->setCurrentPreviewItemIndex(3);
    window().layoutIfNeeded();
    AVPlayerViewController* media = preview_->mediaController();
    ASSERT_NE(media, nullptr);
    EXPECT_TRUE(media->doneButton().isHidden());
    UIEventDriver(window()).tap(media->playPauseButton());
    // A shared pointer of its own lets the test ask the player for its rate after the page that
    // showed it is gone.
    std::shared_ptr<AVPlayer> player = media->player();
    // Playback must really have begun, or the rate of 0 after paging would prove nothing.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return CMTimeGetSeconds(player->currentTime()) > 0.2; }, seconds(5)));

    // Paging on stops it.
    ASSERT_TRUE(preview_->showNextItem());
    EXPECT_EQ(player->rate(), 0.f);
    EXPECT_EQ(preview_->mediaController(), nullptr);
    window().layoutIfNeeded();
    auto* size = dynamic_cast<UILabel*>(UIInspector::findByIdentifier(window(), "preview.file.size"));
    auto* name = dynamic_cast<UILabel*>(UIInspector::findByIdentifier(window(), "preview.file.name"));
    ASSERT_TRUE(size && name);
    EXPECT_EQ(size->text(), "2.5 KB");
    EXPECT_EQ(name->text(), "data.bin");
    auto png = UIImagePNGRepresentation(UIViewRenderer::imageOfView(window(), 1));
    AtomicFile::write(test::outputDir() + "/preview-file.png", std::string(png->begin(), png->end()));
    auto& app = UIApplication::sharedApplication();
    // The application object is shared by the whole process and may hold addresses from earlier,
    // so the list is emptied before the tap.
    app.openedURLs.clear();
    UIEventDriver(window()).tap(*UIInspector::findByIdentifier(window(), "preview.file.open"));
    ASSERT_EQ(app.openedURLs.size(), 1u);
    EXPECT_EQ(app.openedURLs[0], files_.urls[4]);

    // Done closes the presented preview.
    UIView* doneButton = UIInspector::findByText(window(), "Done");
    ASSERT_NE(doneButton, nullptr);
    UIEventDriver(window()).tap(*doneButton);
    advance(0.6);
    EXPECT_EQ(root_->presentedViewController(), nullptr);
}

// Counts the calls instead of setting flags, so a message sent twice would show up.
struct DismissWatcher : QLPreviewControllerDelegate {
    int will = 0, did = 0;
    void previewControllerWillDismiss(QLPreviewController&) override { ++will; }
    void previewControllerDidDismiss(QLPreviewController&) override { ++did; }
};

TEST_F(PreviewTest, DoneTellsTheDelegateThoughOnlyItsScreenHeldThePreview) {
    DismissWatcher watcher;
    preview_->delegate = &watcher;
    window().layoutIfNeeded();
    UIView* doneButton = UIInspector::findByText(window(), "Done");
    ASSERT_NE(doneButton, nullptr);
    // After the reset, what is on screen alone keeps the preview alive. Done removes that too, yet
    // both messages must still arrive. The weak pointer shows that the preview is freed afterwards
    // and nothing goes on holding it.
    std::weak_ptr<UIViewController> gone = preview_;
    preview_.reset();
    UIEventDriver(window()).tap(*doneButton);
    advance(0.6);
    EXPECT_EQ(watcher.will, 1);
    EXPECT_EQ(watcher.did, 1);
    EXPECT_EQ(root_->presentedViewController(), nullptr);
    EXPECT_TRUE(gone.expired());
}

TEST(PreviewPagesTest, KindsAndSizes) {
    EXPECT_EQ(readableByteCount(0), "0 bytes");
    EXPECT_EQ(readableByteCount(999), "999 bytes");
    // Units step by 1000, with one decimal at most: 12000 gives "12 KB" without ".0", and 1234567
    // gives 1.23, shortened to "1.2 MB".
    EXPECT_EQ(readableByteCount(12000), "12 KB");
    EXPECT_EQ(readableByteCount(2500), "2.5 KB");
    EXPECT_EQ(readableByteCount(1234567), "1.2 MB");
    // Nothing has to exist at these paths: the extension decides, in upper or lower case, and an
    // unknown one counts as Other.
    EXPECT_EQ(previewKindForFile("/nowhere/Clip.MOV"), QLPreviewKind::Video);
    EXPECT_EQ(previewKindForFile("/nowhere/Song.Mp3"), QLPreviewKind::Audio);
    EXPECT_EQ(previewKindForFile("/nowhere/missing.xyz"), QLPreviewKind::Other);
}

} // namespace
} // namespace lv
