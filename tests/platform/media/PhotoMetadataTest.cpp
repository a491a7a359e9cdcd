/*
 * Checks the photo and video metadata readers from the outside: date strings go through the two
 * parsers and are compared with epoch seconds, while small damaged files are written to disk and
 * read back for their size. The two helpers build the expected seconds, one reading the fields as
 * UTC and the other in the machine's own zone, so the checks hold in whichever zone they run.
 */
#include "platform/media/PhotoMetadata.h"

#include <ctime>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace lv::photo {
namespace {

double utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900; t.tm_mon = mo - 1; t.tm_mday = d; t.tm_hour = h; t.tm_min = mi; t.tm_sec = s;
    return double(timegm(&t));
}

double local(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900; t.tm_mon = mo - 1; t.tm_mday = d; t.tm_hour = h; t.tm_min = mi; t.tm_sec = s;
    // Lets mktime work out daylight saving for the date; 0 would claim standard time and put a May
    // date an hour off in many zones.
    t.tm_isdst = -1;
    return double(std::mktime(&t));
}

TEST(PhotoDates, ExifDateWithAndWithoutOffset) {
    // The offset is taken away to reach UTC: 14:03:59 at -05:30 becomes 19:33:59. Month 13 must be
    // refused, not rolled into the next January as timegm would do.
    struct Case { const char* text; const char* offset; std::optional<double> want; } cases[] = {
        {"2024:05:01 14:03:59", "+02:00", utc(2024, 5, 1, 12, 3, 59)},
        {"2024:05:01 14:03:59", "-05:30", utc(2024, 5, 1, 19, 33, 59)},
        {"2024:05:01 14:03:59", "", local(2024, 5, 1, 14, 3, 59)},
        {"2024:05:01 14:03:59", "garbage", local(2024, 5, 1, 14, 3, 59)},  // a bad offset reads as local time
        {"0000:00:00 00:00:00", "", std::nullopt},                           // cameras write this for "unset"
        {"2024:13:01 14:03:59", "", std::nullopt},
        {"2024:05:01", "", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseExifDateTime(c.text, c.offset), c.want) << c.text << " " << c.offset;
}

TEST(PhotoDates, ContainerDates) {
    // Unlike the EXIF dates, a date with no zone here counts as UTC.
    struct Case { const char* text; std::optional<double> want; } cases[] = {
        {"2024-06-11T08:00:00.000000Z", utc(2024, 6, 11, 8, 0, 0)},
        {"2024-06-11T10:00:00+0200", utc(2024, 6, 11, 8, 0, 0)},
        {"2024-06-11T03:00:00-05:00", utc(2024, 6, 11, 8, 0, 0)},
        {"2024-06-11 08:00:00", utc(2024, 6, 11, 8, 0, 0)},
        {"2024-06-11T08:00:00.5Z", utc(2024, 6, 11, 8, 0, 0) + 0.5},
        {"2024-06-11T08:00:00 junk", std::nullopt},
        {"June 11 2024", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseIsoDateTime(c.text), c.want) << c.text;
}

// Damaged headers give no size rather than a wrong one.
TEST(PhotoMetadata, DamagedHeadersGiveNoSize) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero bytes, where a plain C string would end at the first.
    // Width and height follow these 16 bytes.
    const std::string ihdr = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;
    struct Case { const char* name; std::string bytes; } cases[] = {
        {"huge.png", ihdr + "\xff\xff\xff\xff\0\0\0\x10"s + std::string(8, '\0')},
        {"zero.png", ihdr + std::string(16, '\0')},
        {"short.jpg", "\xff\xd8\xff\xc0\0"s},
        {"tiny-segment.jpg", "\xff\xd8\xff\xe1\0\x01"s},
        {"gif.gif", "GIF89a"s},
    };
    std::string dir = ::testing::TempDir();
    for (const auto& c : cases) {
        std::string path = dir + "/" + c.name;
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the read.
        std::ofstream(path, std::ios::binary) << c.bytes;
        MediaFileInfo info = readImageInfo(path);
        EXPECT_EQ(info.width, 0) << c.name;
        EXPECT_EQ(info.height, 0) << c.name;
    }
}

TEST(PhotoMetadata, UnreadableFilesGiveDefaults) {
    MediaFileInfo still = readImageInfo("/nonexistent/file.jpg");
    EXPECT_EQ(still.width, 0);
    EXPECT_EQ(still.orientation, 1);
    EXPECT_FALSE(still.creationDate);
    MediaFileInfo movie = readVideoInfo("/nonexistent/file.mov");
    EXPECT_EQ(movie.duration, 0);
    EXPECT_FALSE(movie.creationDate);
}

} // namespace
} // namespace lv::photo
