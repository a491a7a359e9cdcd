#pragma once
// Shared by the toolkit's tests: a manual clock on the main run loop, a phone
// or pad screen, and picture checks against stored PNGs within a tolerance.
// Every render is also written to the build's test output folder
// (build/test-output/ui) for a person to look at. LUMIVO_UPDATE_GOLDEN=1
// stores the renders as the new reference pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/ScreenModel.h"
#include "platform/ui/UIViewRenderer.h"
#include "platform/ui/UIWindow.h"

namespace lv::test {

class UITest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().setClock(&clock_);
        ScreenModel::apply(DeviceProfile::phone());
    }
    void TearDown() override {
        RunLoop::main().dispatchPending();
        UIApplication::sharedApplication().disconnectAllScenes();
        RunLoop::main().setClock(nullptr);
    }
    UIWindow& window() { return *UIApplication::sharedApplication().keyWindow(); }
    void advance(double s) { RunLoop::main().advance(seconds(s)); }

    ManualClock clock_;
};

inline std::string outputDir() {
    std::string dir = std::string(LUMIVO_BINARY_DIR) + "/test-output/ui";
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string goldenPath(const std::string& name) {
    return std::string(LUMIVO_SOURCE_DIR) + "/tests/platform/ui/golden/" + name;
}

// Mean difference per channel (0...255) and the share of pixels off by more than 48.
inline ::testing::AssertionResult picturesMatch(const UIImage& got, const UIImage& want, double meanTolerance = 2.5,
                                                double outlierShare = 0.01) {
    const Bitmap* a = got.CGImage();
    const Bitmap* b = want.CGImage();
    if (!a || !b) return ::testing::AssertionFailure() << "missing picture";
    if (a->width() != b->width() || a->height() != b->height())
        return ::testing::AssertionFailure() << "size " << a->width() << "x" << a->height() << " vs " << b->width()
                                             << "x" << b->height();
    double sum = 0;
    long outliers = 0;
    for (int y = 0; y < a->height(); ++y)
        for (int x = 0; x < a->width(); ++x) {
            RGBA p = a->pixel(x, y), q = b->pixel(x, y);
            int d = std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) + std::abs(p.a - q.a);
            sum += d / 4.0;
            if (d > 48) ++outliers;
        }
    double n = double(a->width()) * a->height();
    double mean = sum / n, share = outliers / n;
    if (mean > meanTolerance || share > outlierShare)
        return ::testing::AssertionFailure() << "mean difference " << mean << ", outliers " << share * 100 << "%";
    return ::testing::AssertionSuccess();
}

// Renders `view` at scale 2 into the output folder and compares it with the stored picture.
inline ::testing::AssertionResult matchesStored(UIView& view, const std::string& name) {
    UIImage image = UIViewRenderer::imageOfView(view, 2);
    auto png = UIImagePNGRepresentation(image);
    if (!png) return ::testing::AssertionFailure() << "no render";
    std::string bytes(reinterpret_cast<const char*>(png->data()), png->size());
    AtomicFile::write(outputDir() + "/" + name + ".png", bytes);
    std::string golden = goldenPath(name + ".png");
    const char* update = std::getenv("LUMIVO_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        AtomicFile::write(golden, bytes);
        return ::testing::AssertionSuccess();
    }
    UIImage want = UIImage::imageWithContentsOfFile(golden);
    if (!want) return ::testing::AssertionFailure() << "no stored picture " << golden;
    return picturesMatch(image, want);
}

// Text compared with a stored file (written to the output folder too).
inline ::testing::AssertionResult matchesStoredText(const std::string& text, const std::string& name) {
    AtomicFile::write(outputDir() + "/" + name, text);
    std::string golden = goldenPath(name);
    const char* update = std::getenv("LUMIVO_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        AtomicFile::write(golden, text);
        return ::testing::AssertionSuccess();
    }
    auto want = AtomicFile::read(golden);
    if (!want) return ::testing::AssertionFailure() << "no stored text " << golden;
    if (*want != text) return ::testing::AssertionFailure() << "got:\n" << text << "\nstored:\n" << *want;
    return ::testing::AssertionSuccess();
}

} // namespace lv::test
