#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/graphics/UIImage.h"

using namespace lv;

namespace {

// The names of the resources' list, without comments and blank lines.
std::vector<std::string> listedSymbols() {
    std::vector<std::string> names;
    std::ifstream in(Bundle::mainBundle().pathForResource("SystemSymbols", "txt"));
    for (std::string line; std::getline(in, line);) {
        line.erase(0, line.find_first_not_of(" \t"));
        line.erase(line.find_last_not_of(" \t\r") + 1);
        if (!line.empty() && line[0] != '#') names.push_back(line);
    }
    return names;
}

// Pixels the symbol covers (alpha above a quarter).
int inkedPixels(const UIImage& image) {
    const Bitmap* bitmap = image.CGImage();
    if (!bitmap) return 0;
    int inked = 0;
    for (int y = 0; y < bitmap->height(); ++y)
        for (int x = 0; x < bitmap->width(); ++x)
            if (bitmap->pixel(x, y).a > 64) ++inked;
    return inked;
}

} // namespace

TEST(SystemSymbols, EveryListedNameDrawsAShape) {
    std::vector<std::string> names = listedSymbols();
    ASSERT_FALSE(names.empty()) << "no SystemSymbols.txt in " << Bundle::mainBundle().resourcePath();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(UIImage::hasSystemSymbol(name));
        UIImage symbol = UIImage::systemImageNamed(name, {20});
        ASSERT_TRUE(symbol);
        EXPECT_TRUE(symbol.isTemplate());
        EXPECT_EQ(symbol.size(), (CGSize{20, 20}));
        // At least a twentieth of the square is ink, and not all of it.
        int area = symbol.pixelWidth() * symbol.pixelHeight();
        int inked = inkedPixels(symbol);
        EXPECT_GT(inked, area / 20);
        EXPECT_LT(inked, area);
    }
}
