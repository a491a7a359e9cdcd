/*
 * Checks that the icon font is registered with fontconfig once, that its table maps names to glyph
 * text correctly, and that the glyphs draw. Registration is process-wide, so the first test has to
 * run before anything else asks for the font; asking again later adds nothing. Glyph texts are
 * decoded from UTF-8 to code points, which are checked against the table's range and against the
 * characters the font file maps. Drawing goes to small off-screen bitmaps whose pixels are then
 * counted and compared.
 */
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "shell/FAKIconFont.h"
#include "tests/shell/FontTestSupport.h"

namespace lv {
namespace {

// How many application fonts fontconfig holds from `path`.
int registrationsOf(const std::string& path) {
    // Null stands for fontconfig's current configuration, and the application set holds fonts
    // added at run time, apart from the system's. The set can be null when there are none, hence
    // the test in the loop. It belongs to the configuration and must not be freed here.
    FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
    int n = 0;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
            path == reinterpret_cast<const char*>(file))
            ++n;
    }
    return n;
}

// The one three-byte character of a glyph's text.
std::uint32_t codePoint(const std::string& text) {
    // Three-byte UTF-8 carries 4 + 6 + 6 bits. U+E644 is stored as EE 99 84: 0xE << 12, 0x19 << 6
    // and 0x04 add up to 0xE644. Text of another length gives 0, which falls below the range the
    // table test accepts.
    if (text.size() != 3) return 0;
    auto b = [&](int i) { return std::uint32_t(static_cast<unsigned char>(text[std::size_t(i)])); };
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

// This binary's first test: nothing has registered the font before it.
TEST(IconFontTest, TwoThreadsRegisteringAtOnceRegisterOneFile) {
    std::string path = FAKIconFont::fontPath();
    ASSERT_EQ(registrationsOf(path), 0);
    // This lookup also makes the main thread's font map before the font is registered, which the
    // last check of this test depends on.
    EXPECT_NE(test::layoutFamily(UIFont::fontWithName("iconfont", 20)), "iconfont");
    EXPECT_TRUE(FAKIcon::fileForFamily("iconfont").empty());
    // Unregistered, the family is not drawn from any other font.
    auto ctx = GraphicsContext::imageContext({16, 16}, false, 1);
    ASSERT_TRUE(ctx);
    EXPECT_FALSE(FAKIcon::iconWithCode("\uE644", UIFont::fontWithName("iconfont", 14)).drawInRect(ctx->cairo(), {}));

    UIFont a, b;
    // Either thread may come first, and both must get a usable font from one registration. Each
    // writes its own variable, read after the joins.
    std::thread one([&] { a = FAKIconFont::iconFontWithSize(20); });
    std::thread two([&] { b = FAKIconFont::iconFontWithSize(30); });
    one.join();
    two.join();
    EXPECT_EQ(registrationsOf(path), 1);
    EXPECT_TRUE(FAKIconFont::isRegistered());
    EXPECT_EQ(a.fontName(), "iconfont");
    EXPECT_EQ(a.pointSize(), 20);
    EXPECT_EQ(b.pointSize(), 30);
    FAKIconFont::iconFontWithSize(12);
    EXPECT_EQ(registrationsOf(path), 1);
    EXPECT_EQ(FAKIcon::fileForFamily("iconfont"), path);

    // Labels lay text out on the main thread: its font map, made before the
    // font was there, learns of it too.
    RunLoop::main().dispatchPending();
    EXPECT_EQ(test::layoutFamily(a), "iconfont");
}

TEST(IconFontTest, GlyphTableHasEveryNameWithAUniqueCodePoint) {
    const auto& icons = FAKIconFont::allIcons();
    EXPECT_EQ(icons.size(), 346u);
    std::set<std::uint32_t> codes;
    int lmv = 0, ios = 0;
    for (const auto& [name, text] : icons) {
        std::uint32_t cp = codePoint(text);
        EXPECT_EQ(text.size(), 3u) << name;
        EXPECT_GE(cp, 0xE600u) << name;
        EXPECT_LE(cp, 0xF166u) << name;
        EXPECT_TRUE(codes.insert(cp).second) << name << " shares its code point";
        lmv += name.starts_with("lmv-");
        ios += name.starts_with("ios-");
    }
    // 29 + 317 = 346, the size of the table, so no name lacks one of the two prefixes.
    EXPECT_EQ(lmv, 29);
    EXPECT_EQ(ios, 317);
    const std::pair<const char*, std::uint32_t> telling[] = {
        {"lmv-settings", 0xE600}, {"ios-add", 0xE602},  {"lmv-home", 0xE644},     {"lmv-upload", 0xE775},
        {"lmv-scissors", 0xE7F0}, {"lmv-cast", 0xEACC}, {"lmv-open-url", 0xF166},
    };
    for (const auto& [name, cp] : telling) {
        ASSERT_TRUE(icons.count(name)) << name;
        EXPECT_EQ(codePoint(icons.at(name)), cp) << name;
    }
    // The set is ordered, so its ends are the lowest and highest code points: the range checked
    // above is reached at both ends.
    EXPECT_EQ(*codes.begin(), 0xE600u);
    EXPECT_EQ(*codes.rbegin(), 0xF166u);
    // Spellings kept as the application uses them.
    for (const char* name : {"ios-apeture", "ios-breifcase", "ios-suqare-outline", "ios-prodium", "lmv-touping"})
        EXPECT_TRUE(icons.count(name)) << name;
}

TEST(IconFontTest, EveryGlyphDrawsInkFromTheIconFont) {
    // Registers the font here too, so that this test can run by itself or in another order.
    FAKIconFont::iconFontWithSize(16);
    // The font file maps every character of the table.
    FcPattern* scanned = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(FAKIconFont::fontPath().c_str()), 0,
                                         nullptr, nullptr);
    ASSERT_NE(scanned, nullptr);
    FcCharSet* charset = nullptr;
    ASSERT_EQ(FcPatternGetCharSet(scanned, FC_CHARSET, 0, &charset), FcResultMatch);
    for (const auto& [name, text] : FAKIconFont::allIcons())
        EXPECT_TRUE(FcCharSetHasChar(charset, codePoint(text))) << name;
    // The character set belongs to the pattern, so the pattern may go only after the last lookup.
    FcPatternDestroy(scanned);

    std::set<std::vector<std::uint32_t>> pictures;
    for (const auto& [name, text] : FAKIconFont::allIcons()) {
        auto ctx = GraphicsContext::imageContext({16, 16}, false, 1);
        ASSERT_TRUE(ctx);
        FAKIcon icon = FAKIconFont::iconWithIdentifier(name, 14);
        ASSERT_TRUE(icon.drawInRect(ctx->cairo(), {{0, 0}, {16, 16}})) << name;
        // Cairo may hold drawing back; the flush completes it before the pixels are read straight
        // from memory.
        cairo_surface_flush(cairo_get_target(ctx->cairo()));
        const Bitmap& b = ctx->bitmap();
        int ink = 0;
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                RGBA p = b.pixel(x, y);
                ink += p.a > 128;
                pixels.push_back(b.row(y)[x]);
            }
        EXPECT_GE(ink, 4) << name;
        // The key is all 256 pixels, so two names share an entry only if they look exactly alike.
        // One placeholder box drawn for every name would pass the ink check but leave a single
        // entry here.
        pictures.insert(pixels);
    }
    // Drawings are shared by a few names, but most differ.
    EXPECT_GT(pictures.size(), 200u);
}

TEST(IconFontTest, IconsDrawAsImagesInTheirColour) {
    FAKIcon icon = FAKIconFont::iconWithIdentifier("lmv-scissors", 36);
    EXPECT_EQ(icon.iconFontSize(), 36);
    icon.foregroundColor = UIColor::redColor();
    UIImage image = icon.imageWithSize({48, 48});
    ASSERT_TRUE(image);
    EXPECT_EQ(image.size(), (CGSize{48, 48}));
    int red = 0, other = 0;
    const Bitmap* b = image.CGImage();
    for (int y = 0; y < b->height(); ++y)
        for (int x = 0; x < b->width(); ++x) {
            RGBA p = b->pixel(x, y);
            // Smoothed glyph edges are partly transparent, so only nearly solid pixels are judged
            // for colour.
            if (p.a < 200) continue;
            (p.r > 240 && p.g < 20 && p.b < 20 ? red : other)++;
        }
    EXPECT_GT(red, 50);
    EXPECT_EQ(other, 0);

    // An unknown name gives an icon that draws nothing.
    FAKIcon unknown = FAKIconFont::iconWithIdentifier("ios-no-such-glyph", 36);
    EXPECT_FALSE(unknown);
    EXPECT_FALSE(unknown.imageWithSize({48, 48}));
}

} // namespace
} // namespace lv
