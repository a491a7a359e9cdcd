/*
 * Runs the image picker from presentation to answer, with generated test signals in place of a
 * camera and microphone and a fixture folder in place of a photo library. The fixture redirects
 * the sandbox and sets the media sources before a picker is created, then presents pickers from a
 * plain home controller. Taps on the picker's buttons lead to a recording delegate, whose lists
 * the tests inspect. Two kinds of waiting are used: a fixed advance for presentation and
 * dismissal, and the main run loop for frames and files that arrive in their own time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/GstSupport.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/ImagePickerLibraryScreen.h"
#include "platform/ui/ImagePickerCameraScreen.h"
#include "platform/ui/UIEventDriver.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIInspector.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/media/PhotoFixture.h"
#include "tests/platform/ui/UITestSupport.h"

namespace lv {
namespace {

using test::UITest;

// Closes the picker after a pick but not after a cancel. The tests depend on this difference to
// show who is responsible for the dismissal.
struct RecordingDelegate : UIImagePickerControllerDelegate {
    void imagePickerController(UIImagePickerController& picker, const UIImagePickerInfo& info) override {
        picked.push_back(info);
        picker.dismissViewControllerAnimated(true);
    }
    void imagePickerControllerDidCancel(UIImagePickerController&) override { ++cancels; }
    std::vector<UIImagePickerInfo> picked;
    int cancels = 0;
};

class ImagePickerTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        root_ = test::makeTempDir("lumivo-picker");
        // A fatal failure here skips the test body, so no test runs against a sandbox that could
        // not be created. TearDown still runs.
        ASSERT_FALSE(root_.empty());
        Sandbox::setRoot(root_);
        ::setenv("LUMIVO_CAMERA_PIPELINE", "videotestsrc is-live=true ! video/x-raw,width=640,height=480", 1);
        ::setenv("LUMIVO_CAMERA_AUDIO_PIPELINE", "audiotestsrc is-live=true wave=sine", 1);
        // Presentation needs a controller that is already in a visible window, so this one does
        // nothing but hold the pickers.
        home_ = std::make_shared<UIViewController>();
        window().setRootViewController(home_);
        window().makeKeyAndVisible();
    }
    void TearDown() override {
        ::unsetenv("LUMIVO_CAMERA_PIPELINE");
        ::unsetenv("LUMIVO_CAMERA_AUDIO_PIPELINE");
        // The interface goes first, then the sandbox root, then the folder, so the sandbox never
        // points to a directory that has been deleted.
        UITest::TearDown();
        Sandbox::setRoot("");
        std::error_code ec;
        // This overload reports through the error code, so a file that cannot be deleted does not
        // throw out of the teardown.
        std::filesystem::remove_all(root_, ec);
    }
    // Keeps the main run loop turning until the condition holds or the time is up. The result says
    // which of the two happened, so callers assert on it.
    bool waitFor(const std::function<bool()>& done, double s = 10) {
        return RunLoop::main().runUntil(done, seconds(s));
    }
    // Every setting is made before the picker is presented, as the camera screen is built from
    // them. The advance lets the presentation finish before a test taps a button.
    std::shared_ptr<UIImagePickerController> presentCamera(UIImagePickerControllerCameraCaptureMode mode) {
        auto picker = std::make_shared<UIImagePickerController>();
        picker->delegate = &delegate_;
        picker->sourceType = UIImagePickerControllerSourceType::Camera;
        picker->cameraCaptureMode = mode;
        home_->presentViewController(picker, true);
        advance(0.6);
        return picker;
    }
    // The cast to a reference throws if the top screen is not the camera. The result belongs to
    // that screen, so a test must hold on to its picker for as long as it uses the camera.
    CameraCapture& cameraOf(UIImagePickerController& picker) {
        return *dynamic_cast<ImagePickerCameraScreen&>(*picker.topViewController()).capture();
    }

    std::string root_;
    std::shared_ptr<UIViewController> home_;
    // A member rather than a local, because pickers refer to it by plain pointer.
    RecordingDelegate delegate_;
};

TEST_F(ImagePickerTest, PhotoAnswersAnImageOfTheSourceSize) {
    ASSERT_TRUE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera));
    auto picker = presentCamera(UIImagePickerControllerCameraCaptureMode::Photo);
    CameraCapture& camera = cameraOf(*picker);
    // Waits for real frames, so that there is a picture to show in the preview and to take with
    // the shutter.
    ASSERT_TRUE(waitFor([&] { return camera.videoFrameCount() > 2; }));
    // The image is written for people to look at; the checks work on the text dump instead.
    UIImage shot = UIViewRenderer::imageOfView(window(), 1);
    auto png = UIImagePNGRepresentation(shot);
    AtomicFile::write(test::outputDir() + "/camera-picker.png",
                      std::string(reinterpret_cast<const char*>(png->data()), png->size()));
    std::string dump = UIInspector::dump(window());
    EXPECT_NE(dump.find("picker.shutter"), std::string::npos) << dump;
    EXPECT_NE(dump.find("frame=640x480"), std::string::npos) << dump;

    UIEventDriver(window()).tap(*UIInspector::findByIdentifier(window(), "picker.shutter"));
    // Checked directly after the tap with no wait between, so the photo has to be delivered while
    // the tap is being handled.
    ASSERT_EQ(delegate_.picked.size(), 1u);
    EXPECT_EQ(delegate_.picked[0].mediaType, kUTTypeImage);
    ASSERT_TRUE(delegate_.picked[0].originalImage);
    EXPECT_EQ(delegate_.picked[0].originalImage.CGImage()->width(), 640);
    EXPECT_EQ(delegate_.picked[0].originalImage.CGImage()->height(), 480);
    EXPECT_FALSE(delegate_.picked[0].editedImage);
    // The delegate's dismissal is animated, so the picker counts as presented until this time has
    // passed.
    advance(0.6);
    EXPECT_EQ(home_->presentedViewController(), nullptr);
    // The picker is still held here, which keeps the camera reference valid after it has left the
    // screen.
    EXPECT_FALSE(camera.isRunning());
}

TEST_F(ImagePickerTest, TwoSecondRecordingIsAnH264AndAacMp4) {
    auto picker = std::make_shared<UIImagePickerController>();
    picker->delegate = &delegate_;
    picker->sourceType = UIImagePickerControllerSourceType::Camera;
    picker->mediaTypes = {kUTTypeMovie};
    picker->cameraCaptureMode = UIImagePickerControllerCameraCaptureMode::Video;
    picker->cameraDevice = UIImagePickerControllerCameraDevice::Front;
    // The quality decides the size of the file, not the source: frames come in at 640x480 and the
    // video must be 1280x720.
    picker->videoQuality = UIImagePickerControllerQualityType::TypeIFrame1280x720;
    picker->allowsEditing = true;  // kept, not offered
    home_->presentViewController(picker, true);
    advance(0.6);
    CameraCapture& camera = cameraOf(*picker);
    ASSERT_TRUE(waitFor([&] { return camera.videoFrameCount() > 2; }));
    UIView* record = UIInspector::findByIdentifier(window(), "picker.record");
    ASSERT_NE(record, nullptr);
    UIEventDriver(window()).tap(*record);
    ASSERT_TRUE(camera.isRecording());
    // The condition is never true, so the loop runs for the full two seconds and frames and sound
    // keep flowing into the recording.
    RunLoop::main().runUntil([] { return false; }, seconds(2));
    UIEventDriver(window()).tap(*record);
    // The same button stops the recording, but the file has to be completed first, so this answer
    // comes later than the tap, unlike a photo.
    ASSERT_TRUE(waitFor([&] { return !delegate_.picked.empty(); }));
    const UIImagePickerInfo& info = delegate_.picked[0];
    EXPECT_EQ(info.mediaType, kUTTypeMovie);
    // Searching backwards from position 0 can match just at the start, so this tests for a prefix.
    ASSERT_EQ(info.mediaURL.rfind("file://", 0), 0u) << info.mediaURL;
    std::string path = camera.lastRecordingPath();
    EXPECT_EQ(gst::uriFor(path), info.mediaURL);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(Sandbox::temporaryPath()));
    EXPECT_EQ(std::filesystem::path(path).extension(), ".mp4");

    auto streams = test::probeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    std::map<std::string, test::ProbeStream> byType;
    // Sorted by type because the order of the two streams within the file is not part of what is
    // tested.
    for (auto& s : streams) byType[s["codec_type"]] = s;
    EXPECT_EQ(byType["video"]["codec_name"], "h264");
    EXPECT_EQ(byType["video"]["width"], "1280");
    EXPECT_EQ(byType["video"]["height"], "720");
    EXPECT_EQ(byType["audio"]["codec_name"], "aac");
    double duration = test::probeFormatDuration(path);
    // A wide range around two seconds, since starting and stopping do not fall exactly on the
    // taps.
    EXPECT_GT(duration, 1.5);
    EXPECT_LT(duration, 3.0);
}

TEST_F(ImagePickerTest, CancelTellsTheDelegateAndNoSourceMeansNoCamera) {
    auto picker = presentCamera(UIImagePickerControllerCameraCaptureMode::Photo);
    UIEventDriver(window()).tap(*UIInspector::findByIdentifier(window(), "picker.cancel"));
    EXPECT_EQ(delegate_.cancels, 1);
    EXPECT_TRUE(delegate_.picked.empty());
    EXPECT_NE(home_->presentedViewController(), nullptr);  // this delegate leaves the picker up
    // Clears the way by hand, as a controller can present one other at a time. Without animation
    // the second picker can follow at once.
    picker->dismissViewControllerAnimated(false);

    // A delegate that does not answer cancel: the picker goes by itself.
    UIImagePickerControllerDelegate plain;
    auto second = std::make_shared<UIImagePickerController>();
    second->delegate = &plain;
    second->sourceType = UIImagePickerControllerSourceType::Camera;
    home_->presentViewController(second, false);
    UIEventDriver(window()).tap(*UIInspector::findByIdentifier(window(), "picker.cancel"));
    advance(0.6);
    EXPECT_EQ(home_->presentedViewController(), nullptr);

    ::unsetenv("LUMIVO_CAMERA_PIPELINE");
    // With the test source gone the answer depends on the hardware. A machine with a real camera
    // skips the rest, after the cancel checks have already run.
    if (UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::Camera))
        GTEST_SKIP() << "this machine has a camera";
    EXPECT_TRUE(UIImagePickerController::availableMediaTypesForSourceType(UIImagePickerControllerSourceType::Camera).empty());
    EXPECT_TRUE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::PhotoLibrary));
}

TEST_F(ImagePickerTest, LibraryGridAnswersTheChosenImage) {
    std::string photos = test::makePhotoFixture(root_);
    ASSERT_FALSE(photos.empty());
    ::setenv("LUMIVO_PHOTOS_DIR", photos.c_str(), 1);
    // The shared library may have been filled before the folder was set, so it has to read its
    // contents again.
    PHPhotoLibrary::sharedPhotoLibrary().reload();
    auto picker = std::make_shared<UIImagePickerController>();
    picker->delegate = &delegate_;
    // No source type is set, so this also shows that the library is what a picker opens by
    // default.
    home_->presentViewController(picker, true);
    advance(0.6);
    window().layoutIfNeeded();
    auto& grid = dynamic_cast<ImagePickerLibraryScreen&>(*picker->topViewController());
    ASSERT_FALSE(grid.assets().empty());
    for (const PHAsset& a : grid.assets()) EXPECT_EQ(a.mediaType(), PHAssetMediaType::Image);
    std::string dump = UIInspector::dump(window());
    EXPECT_NE(dump.find("picker.asset.0"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Cancel"), std::string::npos) << dump;
    // Offsets are held between 0 and the hidden height. Everything fits here, so that range is 0
    // to 0 and both -5 and 400 end at 0.
    grid.setOffset(-5);
    EXPECT_EQ(grid.offset(), 0);  // a grid that fits does not move
    grid.setOffset(400);
    EXPECT_EQ(grid.offset(), 0);
    auto png = UIImagePNGRepresentation(UIViewRenderer::imageOfView(window(), 1));
    AtomicFile::write(test::outputDir() + "/picker-library.png", std::string(png->begin(), png->end()));
    // Copied before the tap, so the comparison below does not rely on the grid once the picker is
    // being dismissed.
    const PHAsset chosen = grid.assets()[0];
    UIEventDriver(window()).tap(*UIInspector::findByIdentifier(window(), "picker.asset.0"));
    ASSERT_EQ(delegate_.picked.size(), 1u);
    const UIImagePickerInfo& info = delegate_.picked[0];
    EXPECT_EQ(info.mediaType, kUTTypeImage);
    EXPECT_EQ(info.assetIdentifier, chosen.localIdentifier());
    ASSERT_TRUE(info.originalImage);
    // The answer must be the picture in its full pixel size, not the thumbnail drawn in the grid.
    EXPECT_EQ(info.originalImage.CGImage()->width(), chosen.pixelWidth());
    EXPECT_EQ(info.originalImage.CGImage()->height(), chosen.pixelHeight());
    ::unsetenv("LUMIVO_PHOTOS_DIR");
}

} // namespace
} // namespace lv
