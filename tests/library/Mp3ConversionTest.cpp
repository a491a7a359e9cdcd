/*
 * Converts generated songs to MP3 and checks the results with outside tools, so the code under
 * test is not judged by its own reader. The suite setup makes tones with ffmpeg and scans them
 * into one media library, and each test gets its own helper and cache folder. A test picks a song
 * by title, converts it, then measures length, pitch, tags and progress. The last tests skip the
 * helper and write tags straight into MP3 files, checking that old frames and the sound stay as
 * they were.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "library/AudioCommon.h"
#include "library/LVMusicHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/graphics/Bitmap.h"
#include "platform/media/MPMediaLibrary.h"
#include "tests/platform/media/MediaProbe.h"
#include "tests/platform/media/PhotoFixture.h"

namespace lv {
namespace {

using test::shellQuote;

// Mixes accented Latin, a dash, Japanese and an emoji. The emoji needs two UTF-16 units, so a tag
// writer that handles one unit per character would spoil this title.
const std::string kTitle = "Größe – 東京 🎵";

// The tone's frequency in a file, from the zero crossings of its first channel.
double toneFrequency(const std::string& path) {
    // ffmpeg writes bare 16-bit samples of one channel to its standard output, so the string holds
    // sound data and no header.
    std::string raw = test::runCommand("ffmpeg -nostdin -hide_banner -loglevel error -i " + shellQuote(path) +
                                       " -ac 1 -ar 44100 -f s16le -");
    const auto* s = reinterpret_cast<const std::int16_t*>(raw.data());
    size_t n = raw.size() / 2, crossings = 0;
    // Skip the encoder's start and end.
    size_t from = 4410, to = n > 8820 ? n - 4410 : n;
    // A sine changes sign twice per cycle. For a 3 s file 0.1 s is cut at both ends, leaving 2.8
    // s; 1000 Hz then gives about 5600 crossings, and 5600 / 2 / 2.8 is 1000.
    for (size_t i = from + 1; i < to; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    // A file too short to measure gives 0, which also avoids a division by zero.
    return to > from ? crossings / 2.0 / (double(to - from) / 44100.0) : 0;
}

// Frames as mutagen reads them: "ID=text" lines, "APIC=mime,type,WxH".
std::string mutagenFrames(const std::string& path) {
    // The quoted 'EOF' keeps the shell from expanding anything in the script, and the path goes in
    // as an argument. Text lines end with the encoding number, where 1 is UTF-16 in ID3. A picture
    // is decoded to get its real format and size, and a missing frame prints no line.
    return test::runCommand(
        "/usr/bin/python3 - " + shellQuote(path) + " <<'EOF'\n"
        "import sys, io\n"
        "from mutagen.id3 import ID3\n"
        "from PIL import Image\n"
        "t = ID3(sys.argv[1])\n"
        "for f in t.getall('TIT2') + t.getall('TALB') + t.getall('TPE1'):\n"
        "    print(f.FrameID + '=' + str(f.text[0]) + ',' + str(int(f.encoding)))\n"
        "for p in t.getall('APIC'):\n"
        "    im = Image.open(io.BytesIO(p.data))\n"
        "    print('APIC=%s,%d,%s,%dx%d' % (p.mime, p.type, im.format, im.size[0], im.size[1]))\n"
        "print('version=%d.%d' % t.version[:2])\n"
        "EOF");
}

// Seconds of sound a file decodes to (ffmpeg's own decoder and resampler).
double decodedSeconds(const std::string& path) {
    std::string raw = test::runCommand("ffmpeg -nostdin -hide_banner -loglevel error -i " + shellQuote(path) +
                                       " -ac 1 -ar 44100 -f s16le -");
    // Two bytes per sample and 44100 samples per second: 264600 bytes are 3 s.
    return double(raw.size()) / 2 / 44100;
}

// "encoder|length" of the file's LAME header as mutagen reads it (the encoder empty without one).
std::string lameHeader(const std::string& path) {
    // The print ends without a newline, so what follows the "|" is just the number.
    return test::runCommand("/usr/bin/python3 -c \"import sys, mutagen.mp3; "
                            "i = mutagen.mp3.MP3(sys.argv[1]).info; print(i.encoder_info + '|' + str(i.length), end='')\" " +
                            shellQuote(path));
}

// Gives "title|album|artist|number of pictures" and a newline; a field that is not set prints as
// "None".
std::string eyed3Text(const std::string& path) {
    return test::runCommand("/usr/bin/python3 - " + shellQuote(path) + " <<'EOF'\n"
                            "import sys, eyed3\n"
                            "eyed3.log.setLevel('ERROR')\n"
                            "a = eyed3.load(sys.argv[1])\n"
                            "print('%s|%s|%s|%d' % (a.tag.title, a.tag.album, a.tag.artist, len(a.tag.images)))\n"
                            "EOF");
}

// The songs and the library are made once and shared, while the helper and its cache belong to a
// single test, so conversions in one test cannot satisfy another.
class Mp3Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = test::makeTempDir("mp3");
        music_ = dir_ + "/Music";
        std::filesystem::create_directories(music_);
        // Set before any helper is made, so that files the program keeps in its home folder land
        // in the temporary one.
        Sandbox::setRoot(dir_ + "/home");
        std::string cover = dir_ + "/cover.jpg";
        // Twice as wide as high and larger than 512, so the tests can see both the reduction to
        // 512x256 and that the shape is kept.
        test::ffmpeg("-f lavfi -i color=red:s=1000x500 -frames:v 1 " + shellQuote(cover));
        // "extra" is placed before "args" because ffmpeg wants a second input, here the cover,
        // ahead of the output options.
        auto tone = [&](const std::string& file, const std::string& args, const std::string& extra) {
            test::ffmpeg("-f lavfi -i sine=f=1000:d=3:sample_rate=44100 " + extra + args + " " + shellQuote(music_ + "/" + file));
        };
        tone("stereo.m4a",
             "-map 0:a -map 1:v -c:v copy -disposition:v attached_pic -c:a aac -ac 2 -metadata title=" +
                 shellQuote(kTitle) + " -metadata artist=Künstler -metadata album=Álbum",
             "-i " + shellQuote(cover) + " ");
        // One channel at 48 kHz, so this song needs both a second channel and a new sample rate to
        // reach the 44.1 kHz stereo of the output.
        tone("mono.m4a", "-c:a aac -ac 1 -ar 48000 -metadata title=Mono", "");
        tone("song.mp3", "-c:a libmp3lame -ac 2 -metadata title=Mp3", "");
        tone("alac.m4a", "-c:a alac -metadata title=Alac", "");
        // The tests look this song up as "pcm", the stem of its file name, although its title tag
        // says "Wav".
        tone("pcm.wav", "-c:a pcm_s16le -metadata title=Wav", "");
        // A song whose stream switches from stereo at 44.1 kHz to mono at 22.05 kHz half-way.
        std::string partA = dir_ + "/partA.mp3", partB = dir_ + "/partB.mp3";
        // No Xing header here, since after joining it would state the length of the first part
        // alone.
        test::ffmpeg("-f lavfi -i sine=f=1000:d=1.5:sample_rate=44100 -ac 2 -c:a libmp3lame -write_xing 0 "
                     "-metadata title=Switch " + shellQuote(partA));
        // Written without an ID3 tag, so that the joined file has sound frames and no tag in its
        // middle.
        test::ffmpeg("-f lavfi -i sine=f=500:d=1.5:sample_rate=22050 -ac 1 -c:a libmp3lame -write_xing 0 "
                     "-id3v2_version 0 " + shellQuote(partB));
        test::runCommand("cat " + shellQuote(partA) + " " + shellQuote(partB) + " > " +
                         shellQuote(music_ + "/switch.mp3"));
        library_ = new MPMediaLibrary(music_, dir_ + "/index.sqlite");
        // The scan comes last; a file written after it would not be found by song().
        library_->scan();
    }
    void SetUp() override {
        // The test's name is part of the folder, so each test starts with a cache of its own.
        cache_ = dir_ + "/cache-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        helper_ = std::make_unique<LVMusicHelper>(*library_, cache_);
    }
    // Returns an empty item when nothing matches and records a failure, so the test goes on and
    // may fail again later.
    static MPMediaItem song(const std::string& title) {
        for (const auto& i : library_->contents()->songs)
            if (i.title() == title) return i;
        ADD_FAILURE() << "no song " << title;
        return {};
    }
    // No error means success; the progress values are kept in the order they were reported.
    struct Result {
        std::optional<NSError> error;
        std::vector<double> progress;
    };
    // Returning true from the progress callback asks the helper to stop. With stopAfter 1 that
    // happens at the first report, and 0 lets the conversion run to its end. Both callbacks write
    // into a local variable, so convertMusic has to finish its calls before it returns.
    Result convert(const MPMediaItem& item, int stopAfter = 0) {
        Result r;
        helper_->convertMusic(
            item,
            [&](double p) {
                r.progress.push_back(p);
                return stopAfter > 0 && int(r.progress.size()) >= stopAfter;
            },
            [&](const std::optional<NSError>& e) { r.error = e ? e : std::nullopt; });
        return r;
    }
    static inline std::string dir_, music_;
    static inline MPMediaLibrary* library_ = nullptr;
    std::string cache_;
    std::unique_ptr<LVMusicHelper> helper_;
};

TEST_F(Mp3Test, SongsBecomeMp3OfTheSameSound) {
    // A stereo AAC song with a cover, a mono one at 48 kHz, and a song that is MP3 already: all
    // must come out in the same form.
    for (const char* title : {kTitle.c_str(), "Mono", "Mp3"}) {
        SCOPED_TRACE(title);
        MPMediaItem item = song(title);
        Result r = convert(item);
        ASSERT_FALSE(r.error) << r.error->localizedDescription;
        std::string mp3 = helper_->convertedMP3Path(item);
        auto s = test::probeStreams(mp3);
        // At least one rather than exactly one, because a cover counts as a further stream; the
        // sound is expected first.
        ASSERT_GE(s.size(), 1u);
        EXPECT_EQ(s[0]["codec_name"], "mp3");
        EXPECT_EQ(s[0]["sample_rate"], "44100");
        EXPECT_EQ(s[0]["channels"], "2");
        // LAME's info frame tells players the exact length and the
        // encoder's delay and padding: FFmpeg's decoder trims them, so the
        // MP3 decodes to the length of its source (without the frame, about
        // 50 ms more). FFmpeg 5.1's ffprobe counts whole frames for the
        // format's duration, so that figure may be a frame long.
        EXPECT_NEAR(decodedSeconds(mp3), decodedSeconds(item.assetPath()), 0.005);
        // An MP3 frame holds 1152 samples, about 26 ms at 44.1 kHz, so 0.06 s leaves room for two
        // of them.
        EXPECT_NEAR(test::probeFormatDuration(mp3), 3.0, 0.06);
        auto lame = lameHeader(mp3);
        EXPECT_EQ(lame.rfind("LAME", 0), 0u) << lame;
        EXPECT_NEAR(std::atof(lame.substr(lame.find('|') + 1).c_str()), 3.0, 0.03) << lame;
        // Mono samples taken for stereo pairs would give 2000 Hz, and 48 kHz samples played at
        // 44.1 kHz about 919 Hz; both lie outside the 15 Hz allowed.
        EXPECT_NEAR(toneFrequency(mp3), 1000, 15);  // a mono song is not played fast
        ASSERT_FALSE(r.progress.empty());
        // Progress may repeat a value but must not go back.
        for (size_t i = 1; i < r.progress.size(); ++i) EXPECT_GE(r.progress[i], r.progress[i - 1]);
        EXPECT_NEAR(r.progress.back(), 1.0, 0.03);
        EXPECT_TRUE(helper_->isMusicConvertedInCache(item));
    }
    // The tags of the song went with it.
    std::string frames = mutagenFrames(helper_->convertedMP3Path(song(kTitle)));
    // The ",1" at the end checks that the text is stored as UTF-16.
    EXPECT_NE(frames.find("TIT2=" + kTitle + ",1"), std::string::npos) << frames;
    EXPECT_NE(frames.find("TPE1=Künstler,1"), std::string::npos) << frames;
    EXPECT_NE(frames.find("TALB=Álbum,1"), std::string::npos) << frames;
    // The 1000x500 cover is stored at 512x256, as a front cover (type 3).
    EXPECT_NE(frames.find("APIC=image/jpeg,3,JPEG,512x256"), std::string::npos) << frames;
    // With the MP3 switch on the server gets the converted file.
    helper_->setConvertMusicToMP3(true);
    auto data = helper_->getMusicData(song("Mono"));
    ASSERT_TRUE(data);
    std::ifstream in(helper_->convertedMP3Path(song("Mono")), std::ios::binary);
    // Compares byte by byte, so the data handed out must be the cached file itself and not the
    // original song.
    EXPECT_EQ(std::string(data->begin(), data->end()), std::string(std::istreambuf_iterator<char>(in), {}));
    // Only finished files are in the cache folder.
    for (const auto& e : std::filesystem::directory_iterator(cache_))
        EXPECT_EQ(e.path().extension(), e.path().filename() == "Cache.MusicExt" ? "" : ".mp3") << e.path();
}

TEST_F(Mp3Test, OtherFormatsCancelAndAConvertedSong) {
    // Neither format can be converted. Each gives an error with the bundle's identifier and code
    // 0, and the cache must not report the song as done.
    for (const char* title : {"Alac", "pcm"}) {
        Result r = convert(song(title));
        ASSERT_TRUE(r.error) << title;
        EXPECT_EQ(r.error->localizedDescription, "Failed to read music track or format!");
        EXPECT_EQ(r.error->domain, Bundle::mainBundle().bundleIdentifier());
        EXPECT_EQ(r.error->code, 0);
        EXPECT_FALSE(helper_->isMusicConvertedInCache(song(title)));
    }
    // An empty item fails earlier and in another way: domain "Lumivo" and code -1.
    Result none = convert(MPMediaItem());
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->domain, "Lumivo");
    EXPECT_EQ(none.error->code, -1);

    MPMediaItem item = song("Mono");
    // Stops at the first report. Exactly one value shows that the helper asked no further, and the
    // folder check below shows that no half-written MP3 stays behind.
    Result cancelled = convert(item, 1);
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->localizedDescription, "Failed to complete reading!");
    EXPECT_EQ(cancelled.progress.size(), 1u);
    EXPECT_FALSE(helper_->isMusicConvertedInCache(item));
    for (const auto& e : std::filesystem::directory_iterator(cache_))
        EXPECT_EQ(e.path().filename(), "Cache.MusicExt") << e.path();

    ASSERT_FALSE(convert(item).error);
    struct stat before {};
    ASSERT_EQ(::stat(helper_->convertedMP3Path(item).c_str(), &before), 0);
    // The finished file is reused: one report of 1.0, and a change time equal to the nanosecond
    // proves that it was not written again.
    Result again = convert(item);
    EXPECT_FALSE(again.error);
    EXPECT_EQ(again.progress, (std::vector<double>{1.0}));
    struct stat after {};
    ASSERT_EQ(::stat(helper_->convertedMP3Path(item).c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // A conversion older than its song is made again.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    // Sets the MP3's time far into the past while the song was made during this run, so the
    // conversion counts as out of date.
    ASSERT_EQ(::utimensat(AT_FDCWD, helper_->convertedMP3Path(item).c_str(), old, 0), 0);
    EXPECT_FALSE(helper_->isMusicConvertedInCache(item));
    Result redone = convert(item);
    EXPECT_FALSE(redone.error);
    // A cached result reports once, so more than one value shows that the song was really
    // converted again.
    EXPECT_GT(redone.progress.size(), 1u);
    EXPECT_TRUE(helper_->isMusicConvertedInCache(item));
}

// The second half has one channel at half the rate. Read with the format of the first half, its
// 1.5 s would shrink to 0.375 s, so the total length shows whether the change was noticed.
TEST_F(Mp3Test, ASongThatChangesItsFormatMidwayKeepsItsLength) {
    MPMediaItem item = song("Switch");
    Result r = convert(item);
    ASSERT_FALSE(r.error) << r.error->localizedDescription;
    std::string mp3 = helper_->convertedMP3Path(item);
    double source = decodedSeconds(music_ + "/switch.mp3");
    EXPECT_NEAR(source, 3.0, 0.1);
    // Measured against the decoded source, not 3.0, because the joined parts carry encoder padding
    // of their own.
    EXPECT_NEAR(decodedSeconds(mp3), source, 0.05);
    auto s = test::probeStreams(mp3);
    ASSERT_GE(s.size(), 1u);
    EXPECT_EQ(s[0]["sample_rate"], "44100");
    EXPECT_EQ(s[0]["channels"], "2");
}

// The format's "title" tag as ffprobe reads it.
std::string ffprobeTitle(const std::string& path) {
    return test::runCommand("ffprobe -v error -show_entries format_tags=title -of default=nw=1:nk=1 " + shellQuote(path));
}

TEST_F(Mp3Test, RetaggingKeepsTheOtherFramesAndPutsTheNewValuesFirst) {
    // Versions 2.4 and 2.3 write frame sizes in different ways and keep the year in different
    // frames, TDRC and TYER, so the writer has to follow the tag it finds.
    for (const char* version : {"4", "3"}) {
        SCOPED_TRACE(std::string("ID3v2.") + version);
        std::string file = dir_ + "/v2" + version + ".mp3";
        test::ffmpeg("-f lavfi -i sine=d=1 -i " + shellQuote(dir_ + "/cover.jpg") +
                     " -map 0:a -map 1:v -c:a libmp3lame -c:v copy -disposition:v attached_pic -id3v2_version " +
                     version + " -metadata title=Old -metadata album=Alb -metadata artist=Art -metadata track=7 "
                     "-metadata date=2021 " + shellQuote(file));
        double before = decodedSeconds(file);
        // Gives a title only. The absent album and artist and the empty image must add nothing and
        // leave the old frames alone.
        AudioCommon::writeMP3TagsTo(file, std::string("Néw"), std::nullopt, std::nullopt, UIImage());
        std::string frames = test::runCommand(
            "/usr/bin/python3 - " + shellQuote(file) + " <<'EOF'\n"
            "import sys\n"
            "from mutagen.id3 import ID3\n"
            "t = ID3(sys.argv[1])\n"
            "for k in ('TIT2', 'TALB', 'TPE1', 'TRCK'):\n"
            "    print(k + '=' + '/'.join(str(x) for f in t.getall(k) for x in f.text))\n"
            "print('TDRC=' + ('/'.join(str(x) for f in t.getall('TDRC') for x in f.text) or "
            "'/'.join(str(x) for f in t.getall('TYER') for x in f.text)))\n"
            "print('APIC=%d' % len(t.getall('APIC')))\n"
            "EOF");
        // Both titles are kept, the new one in front. Readers that take the first value then show
        // the new title, as the eyeD3 and ffprobe checks below confirm.
        EXPECT_NE(frames.find("TIT2=Néw/Old\n"), std::string::npos) << frames;
        EXPECT_NE(frames.find("TALB=Alb\n"), std::string::npos) << frames;
        EXPECT_NE(frames.find("TPE1=Art\n"), std::string::npos) << frames;
        EXPECT_NE(frames.find("TRCK=7\n"), std::string::npos) << frames;
        EXPECT_NE(frames.find("TDRC=2021\n"), std::string::npos) << frames;
        EXPECT_NE(frames.find("APIC=1\n"), std::string::npos) << frames;
        EXPECT_EQ(eyed3Text(file), "Néw|Alb|Art|1\n");
        EXPECT_EQ(ffprobeTitle(file), "Néw\n");
        // The length of the decoded sound must not change, which it would if the rewritten tag cut
        // into the audio frames.
        EXPECT_NEAR(decodedSeconds(file), before, 0.001);
    }
}

UIImage solidImage(int w, int h) {
    auto bitmap = Bitmap::create(w, h);
    bitmap->fill({0, 128, 255, 255});
    return UIImage::imageWithBitmap(std::move(*bitmap));
}

TEST_F(Mp3Test, TagsReadBackByMutagenAndEyeD3) {
    std::string plain = dir_ + "/plain.mp3";
    // Made without an ID3v2 tag, so the frames found later come from writeMP3TagsTo alone.
    test::ffmpeg("-f lavfi -i sine=d=1 -c:a libmp3lame -write_id3v2 0 " + shellQuote(plain));
    // Each case works on its own copy, which leaves the plain file untouched for the length
    // comparison at the end.
    auto copy = [&](const std::string& name) {
        std::string p = dir_ + "/" + name;
        std::filesystem::copy_file(plain, p, std::filesystem::copy_options::overwrite_existing);
        return p;
    };
    std::string a = copy("a.mp3");
    AudioCommon::writeMP3TagsTo(a, kTitle, std::nullopt, std::string("Ärtist"), UIImage());
    std::string fa = mutagenFrames(a);
    EXPECT_NE(fa.find("TIT2=" + kTitle + ",1"), std::string::npos) << fa;
    EXPECT_NE(fa.find("TPE1=Ärtist,1"), std::string::npos) << fa;
    // No album and no picture were given, so there must be no frame at all rather than an empty
    // one.
    EXPECT_EQ(fa.find("TALB"), std::string::npos) << fa;
    EXPECT_EQ(fa.find("APIC"), std::string::npos) << fa;
    EXPECT_EQ(eyed3Text(a), kTitle + "|None|Ärtist|0\n");

    std::string b = copy("b.mp3");
    AudioCommon::writeMP3TagsTo(b, std::string("T"), std::string("Ä"), std::nullopt, solidImage(300, 300));
    std::string fb = mutagenFrames(b);
    // 300x300 is within 512 and keeps its size.
    EXPECT_NE(fb.find("APIC=image/jpeg,3,JPEG,300x300"), std::string::npos) << fb;
    EXPECT_EQ(eyed3Text(b), "T|Ä|None|1\n");
    // Tagging again adds a second copy of each frame.
    AudioCommon::writeMP3TagsTo(b, std::string("T"), std::string("Ä"), std::nullopt, solidImage(1000, 500));
    // mutagen merges text frames of one ID, so count the frames in the tag itself.
    std::string twice = mutagenFrames(b);
    // Counts frame names inside the tag only, as chance matches in the sound would spoil the
    // numbers. The tag's size is in bytes 6 to 9 with 7 bits each, so 0, 0, 2, 1 means 2 * 128 + 1
    // = 257 bytes after the 10-byte header.
    std::string ids = test::runCommand("/usr/bin/python3 -c \"import sys; d = open(sys.argv[1], 'rb').read(); "
                                       "n = (d[6] << 21) | (d[7] << 14) | (d[8] << 7) | d[9]; t = d[10:10 + n]; "
                                       "print(t.count(b'TIT2'), t.count(b'TALB'), t.count(b'APIC'))\" " +
                                       shellQuote(b));
    EXPECT_EQ(ids, "2 2 2\n");
    EXPECT_NE(twice.find("APIC=image/jpeg,3,JPEG,300x300"), std::string::npos) << twice;
    // The second picture is reduced from 1000x500 to 512x256 and stands beside the first one; it
    // does not replace it.
    EXPECT_NE(twice.find("APIC=image/jpeg,3,JPEG,512x256"), std::string::npos) << twice;
    // The audio is untouched and there is no ID3v1 tag.
    std::ifstream in(b, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // An ID3v1 tag would take the last 128 bytes of the file and begin with "TAG".
    EXPECT_NE(bytes.substr(bytes.size() - 128, 3), "TAG");
    EXPECT_NEAR(test::probeFormatDuration(b), test::probeFormatDuration(plain), 0.05);

    // A file that is no MP3, and one that is missing, stay as they are.
    std::string text = dir_ + "/notes.mp3";
    test::runCommand("printf 'just text' > " + shellQuote(text));
    AudioCommon::writeMP3TagsTo(text, std::string("T"), std::nullopt, std::nullopt, UIImage());
    // "just text" is 9 bytes long, so an unchanged size means that no tag was put in front.
    EXPECT_EQ(std::filesystem::file_size(text), 9u);
    AudioCommon::writeMP3TagsTo(dir_ + "/missing.mp3", std::string("T"), std::nullopt, std::nullopt, UIImage());
    // Tagging a missing file must not create one.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing.mp3"));
}

} // namespace
} // namespace lv
