#include <gtest/gtest.h>

#include <fstream>
#include <map>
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

namespace {

// The share of the pixels either symbol inks that only one of them inks.
double inkDifference(const UIImage& a, const UIImage& b) {
    const Bitmap *x = a.CGImage(), *y = b.CGImage();
    if (!x || !y || x->width() != y->width() || x->height() != y->height()) return 1;
    int either = 0, one = 0;
    for (int row = 0; row < x->height(); ++row)
        for (int col = 0; col < x->width(); ++col) {
            bool p = x->pixel(col, row).a > 64, q = y->pixel(col, row).a > 64;
            either += p || q;
            one += p != q;
        }
    return either ? double(one) / either : 0;
}

} // namespace

// Symbols the map says show different things can be told apart: part of
// their ink differs (a plus and a minus in the same square differ in their
// bar), most of it for the home screen's web and
// media-server tiles, which sit side by side); each says what it shows.
TEST(SystemSymbols, SymbolsOfDifferentThingsLookDifferent) {
    std::vector<std::string> names = listedSymbols();
    std::map<std::string, UIImage> drawn;
    for (const std::string& name : names) {
        EXPECT_FALSE(UIImage::systemSymbolDrawing(name).empty()) << name;
        drawn[name] = UIImage::systemImageNamed(name, {24});
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j) {
            const std::string &a = names[i], &b = names[j];
            if (UIImage::systemSymbolDrawing(a) == UIImage::systemSymbolDrawing(b)) continue;
            EXPECT_GT(inkDifference(drawn[a], drawn[b]), 0.08) << a << " and " << b << " look alike";
        }
    EXPECT_GT(inkDifference(drawn["network"], drawn["square.stack.3d.up"]), 0.5);
    EXPECT_EQ(UIImage::systemSymbolDrawing("network"), "a globe");
    EXPECT_EQ(UIImage::systemSymbolDrawing("square.stack.3d.up"), "three stacked layers");
    EXPECT_EQ(UIImage::systemSymbolDrawing("no.such.symbol"), "");
}
