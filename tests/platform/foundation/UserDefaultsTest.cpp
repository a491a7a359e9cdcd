/*
 * Checks that settings put into UserDefaults reach a property list on disk and come back
 * unchanged, also when Python's plistlib reads or writes that file. The fixture gives each test an
 * empty sandbox root. A test typically sets values on standard(), calls synchronize(), and then
 * looks at the file through PropertyList::readFile, a python3 script or a second instance. To
 * force a fresh load, resetStandard() is called and standard() is fetched again. The last test
 * exercises AtomicFile on its own: whole-file replacement, error texts and the size limit.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/platform/foundation/TempSandbox.h"

using namespace lv;
namespace fs = std::filesystem;

namespace {

// Runs a python3 script (Debian's, which has plistlib) with one argument;
// returns its standard output and exit status.
std::pair<std::string, int> runPython(const std::string& dir, const std::string& script, const std::string& arg) {
    // The script name is fixed, so each call overwrites the script of the call before it.
    std::string scriptPath = dir + "/check.py";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // script before python3 opens it.
    std::ofstream(scriptPath) << script;
    // Standard error is merged into the output, so the message of a failed Python assert shows up
    // in the text the tests print. The single quotes keep a path with spaces together; neither
    // path may contain a single quote.
    std::string cmd = "/usr/bin/python3 '" + scriptPath + "' '" + arg + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {"popen failed", -1};
    std::string out;
    // The loop appends by byte count, up to 512 at a time, so zero bytes are kept, and ends when
    // fread returns 0.
    std::array<char, 512> buf{};
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    // pclose waits for the child and returns its wait status rather than the bare exit code: an
    // exit code of 1 arrives as 256 on Linux. The callers only compare it with 0.
    int status = ::pclose(p);
    return {out, status};
}

// A file that can't be opened gives the same empty string as an empty file, so the callers compare
// with text that isn't empty.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives the tests a suite name of their own; SetUp and TearDown are inherited.
class UserDefaultsTest : public test::TempSandbox {};

} // namespace

// Registered defaults are a layer below the set values: reads fall through to them, synchronize()
// leaves them out of the file.
TEST_F(UserDefaultsTest, RegisteredValuesAreReadButNeverWritten) {
    UserDefaults& d = UserDefaults::standard();
    d.registerDefaults(Dictionary{{"registeredFlag", true}, {"registeredCount", 5}, {"shadowed", "default"}});
    EXPECT_TRUE(d.boolForKey("registeredFlag"));
    EXPECT_EQ(d.integerForKey("registeredCount"), 5);
    // Absent keys read as NO, 0 and nil.
    EXPECT_FALSE(d.boolForKey("nothing"));
    EXPECT_EQ(d.integerForKey("nothing"), 0);
    EXPECT_TRUE(d.objectForKey("nothing").isNull());
    EXPECT_EQ(d.stringForKey("nothing"), "");

    // The value comes first and the key second, in all the setters.
    d.setObject("mine", "shadowed");
    EXPECT_EQ(d.stringForKey("shadowed"), "mine");
    ASSERT_TRUE(d.synchronize());
    auto onDisk = PropertyList::readFile(d.path());
    ASSERT_TRUE(onDisk);
    // Comparing the whole dictionary also proves that the two other registered keys were not
    // written.
    EXPECT_EQ(*onDisk, Value(Dictionary{{"shadowed", "mine"}}));

    // Removing the value uncovers the registered default again.
    d.removeObjectForKey("shadowed");
    EXPECT_EQ(d.stringForKey("shadowed"), "default");
    ASSERT_TRUE(d.synchronize());
    onDisk = PropertyList::readFile(d.path());
    ASSERT_TRUE(onDisk);
    // The file remains and holds an empty dictionary, so a removal is written out just like a
    // change.
    EXPECT_TRUE(onDisk->asDictionary().empty());
}

TEST_F(UserDefaultsTest, ValuesSurviveARestartAndTheFileLivesInPreferences) {
    {
        UserDefaults& d = UserDefaults::standard();
        d.setInteger(42, "answer");
        d.setObject(Array{"de"}, "AppleLanguages");
        ASSERT_TRUE(d.synchronize());
        EXPECT_EQ(fs::path(d.path()).parent_path(), fs::path(root() + "/Library/Preferences"));
        // Only the owner may read and write the file. The mask keeps the nine permission bits, so
        // the comparison is with exactly 0600.
        EXPECT_EQ(fs::status(d.path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    UserDefaults::resetStandard();  // what a new process would see
    UserDefaults& d = UserDefaults::standard();
    EXPECT_EQ(d.integerForKey("answer"), 42);
    // An integer can also be read as text: 42 comes back as "42".
    EXPECT_EQ(d.stringForKey("answer"), "42");
    EXPECT_EQ(d.arrayForKey("AppleLanguages"), (Array{"de"}));
}

// Here the assertions about types and values run in Python, so a mistake shared by the writer and
// the reader of the library can't hide.
TEST_F(UserDefaultsTest, FileIsReadBackByPlistlibWithTheRightTypes) {
    UserDefaults& d = UserDefaults::standard();
    d.registerDefaults(Dictionary{{"registered", 1}});
    d.setBool(true, "flag");
    // The two ends of the 64-bit range would lose digits if they passed through a double on the
    // way.
    d.setInteger(std::numeric_limits<std::int64_t>::max(), "big");
    d.setInteger(std::numeric_limits<std::int64_t>::min(), "negative");
    // 0.25 has an exact binary form, so the script may compare it with ==.
    d.setDouble(0.25, "ratio");
    d.setObject(Date(1714566600), "when");
    d.setObject(Data{0x00, 0x01, 0xff}, "blob");
    // The literal is split because the c of "che" is a hex digit and would otherwise be taken into
    // the \xBC escape. The characters & and < have to be escaped in XML.
    d.setObject("K\xC3\xBC" "che & <Bad>", "name");
    d.setObject(Dictionary{{"inner", Dictionary{{"deep", Array{"a", 1.5}}}}}, "nested");
    ASSERT_TRUE(d.synchronize());

    // "is True" and "type(...) is" are stricter than ==, since in Python True == 1 and 1 == 1.0. A
    // failed assert ends the script with a non-zero status, so OK is printed only when every check
    // held.
    auto [out, status] = runPython(root(), R"PY(
import datetime, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    p = plistlib.load(f)
assert p['flag'] is True, p['flag']
assert type(p['big']) is int and p['big'] == 2**63 - 1, p['big']
assert type(p['negative']) is int and p['negative'] == -2**63, p['negative']
assert type(p['ratio']) is float and p['ratio'] == 0.25
assert p['when'] == datetime.datetime(2024, 5, 1, 12, 30, 0), p['when']
assert p['blob'] == b'\x00\x01\xff', p['blob']
assert p['name'] == 'K\u00fcche & <Bad>', p['name']
assert p['nested'] == {'inner': {'deep': ['a', 1.5]}}, p['nested']
assert 'registered' not in p
print('OK')
)PY", d.path());
    EXPECT_EQ(status, 0) << out;
    // Comparing the full output also catches warnings, because standard error is part of it.
    EXPECT_EQ(out, "OK\n");
}

TEST_F(UserDefaultsTest, TextThatXmlCannotHoldIsReplacedSoTheFileStaysReadable) {
    // Names that come from other devices or the system may hold anything.
    struct Case {
        const char* key;
        // The text handed to setObject, and the text expected once the file has been read back.
        std::string value, stored;
    };
    // EF BF BD is U+FFFD, the replacement character. Each stray byte gets one of its own: FF FE
    // becomes two, the cut-off C3 becomes one. U+FFFF is well-formed UTF-8 but not allowed in XML,
    // so its three bytes become a single replacement. Tab and newline are allowed and stay.
    const Case cases[] = {
        {"notUtf8", "TV \xff\xfe" "A", "TV \xEF\xBF\xBD\xEF\xBF\xBD" "A"},
        {"truncated", "caf\xC3", "caf\xEF\xBF\xBD"},
        {"control", "a\x01" "b\x1f" "c\td\ne", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\td\ne"},
        {"nonCharacter", "x\xEF\xBF\xBFy", "x\xEF\xBF\xBDy"},
        {"fine", "K\xC3\xBC" "che \xF0\x9F\x8E\xB5", "K\xC3\xBC" "che \xF0\x9F\x8E\xB5"},
    };
    {
        UserDefaults& d = UserDefaults::standard();
        for (const Case& c : cases) d.setObject(c.value, c.key);
        // Dictionary keys need the same treatment as values, at inner levels too.
        d.setObject(Dictionary{{"bad\x02key", 1}}, "nested");
        // An ordinary value beside the repaired ones shows that they don't spoil the rest of the
        // file.
        d.setInteger(7, "after");
        ASSERT_TRUE(d.synchronize());
        auto [out, status] = runPython(root(), R"PY(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    p = plistlib.load(f)
assert p['notUtf8'] == 'TV \ufffd\ufffdA', p['notUtf8']
assert p['control'] == 'a\ufffdb\ufffdc\td\ne', p['control']
assert p['nested'] == {'bad\ufffdkey': 1}, p['nested']
assert p['after'] == 7
print('OK')
)PY", d.path());
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "OK\n");
    }
    // Without the reset the reads below would ask the instance that was given the original texts,
    // not the file.
    UserDefaults::resetStandard();
    UserDefaults& d = UserDefaults::standard();
    for (const Case& c : cases) EXPECT_EQ(d.stringForKey(c.key), c.stored) << c.key;
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(d.dictionaryForKey("nested"), (Dictionary{{"bad\xEF\xBF\xBDkey", 1}}));
    EXPECT_EQ(d.integerForKey("after"), 7);
}

TEST_F(UserDefaultsTest, FilesWrittenByPlistlibAreRead) {
    std::string path = root() + "/other.plist";
    // Both formats go to the same path; the script truncates the file and each pass builds a new
    // UserDefaults, so nothing carries over from the first pass.
    for (const char* fmt : {"FMT_XML", "FMT_BINARY"}) {
        SCOPED_TRACE(fmt);
        // The raw string stops after "plistlib." and the format name completes it, giving for
        // example fmt=plistlib.FMT_XML).
        auto [out, status] = runPython(root(), std::string(R"PY(
import datetime, plistlib, sys
value = {'flag': False, 'big': 2**63 - 1, 'neg': -5, 'ratio': 1.5, 'name': 'caf\u00e9',
         'when': datetime.datetime(2030, 1, 2, 3, 4, 5), 'blob': b'\xff\x00',
         'nested': {'list': [1, 'two', {'three': True}]}}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(value, f, fmt=plistlib.)PY") + fmt + ")\n", path);
        ASSERT_EQ(status, 0) << out;
        UserDefaults d(path);
        // The type is checked first, because boolForKey would also return false if the key were
        // missing.
        EXPECT_TRUE(d.objectForKey("flag").isBool());
        EXPECT_FALSE(d.boolForKey("flag"));
        EXPECT_EQ(d.integerForKey("big"), std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(d.integerForKey("neg"), -5);
        EXPECT_EQ(d.doubleForKey("ratio"), 1.5);
        EXPECT_EQ(d.stringForKey("name"), "caf\xC3\xA9");
        // 1893553445 is 2030-01-02 03:04:05 in UTC; plistlib writes a datetime without a zone as
        // it stands.
        EXPECT_EQ(d.objectForKey("when").asDate(), Date(1893553445));
        EXPECT_EQ(d.dataForKey("blob"), (Data{0xff, 0x00}));
        EXPECT_EQ(d.dictionaryForKey("nested").get("list"), Value(Array{1, "two", Dictionary{{"three", true}}}));
    }
}

TEST_F(UserDefaultsTest, AnUnparsableFileIsMovedAsideNotReplaced) {
    // This instance serves only to learn the path. It is dropped before the garbage is written, so
    // that the next standard() has to load the damaged file.
    UserDefaults& probe = UserDefaults::standard();
    std::string path = probe.path();
    UserDefaults::resetStandard();
    const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>half";
    // The text breaks off inside a key. AtomicFile::write doesn't create folders, so the
    // Preferences folder has to exist by now.
    ASSERT_TRUE(AtomicFile::write(path, garbage));

    UserDefaults& d = UserDefaults::standard();
    // A damaged file reads like an empty one, and the instance stays usable for new values.
    EXPECT_FALSE(d.boolForKey("anything"));
    d.setBool(true, "fresh");
    ASSERT_TRUE(d.synchronize());

    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
        if (e.path().filename().string().find(".corrupt-") != std::string::npos) aside.push_back(e.path());
    // Exactly one copy is expected, even though a load and a synchronize() have both happened; the
    // next line also needs the element to exist.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fileText(aside[0].string()), garbage);
    auto now = PropertyList::readFile(path);
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, Value(Dictionary{{"fresh", true}}));
}

TEST_F(UserDefaultsTest, ATopLevelThatIsNoDictionaryCountsAsUnparsable) {
    std::string path = root() + "/array.plist";
    // This is a well-formed property list, since PropertyList takes an array as its root.
    // UserDefaults is what insists on a dictionary.
    ASSERT_TRUE(PropertyList::writeFile(path, Array{1, 2}));
    UserDefaults d(path);
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    // synchronize() was not called, so the path stays vacant after the file has been moved away.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReadersLoseNothing) {
    UserDefaults& d = UserDefaults::standard();
    // Four threads with 200 keys each must leave 800 entries in the file.
    constexpr int kThreads = 4, kKeys = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&d, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(k);
                d.setInteger(k, key);
                // No other thread uses this key, so the value just set must be there at once,
                // whatever the others are doing.
                EXPECT_EQ(d.integerForKey(key), k);
                // Happens at k = 0, 50, 100 and 150, so that file writes overlap with changes made
                // by the other threads.
                if (k % 50 == 0) d.synchronize();
            }
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_TRUE(d.synchronize());
    auto onDisk = PropertyList::readFile(d.path());
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->asDictionary().size(), static_cast<std::size_t>(kThreads * kKeys));
    EXPECT_EQ(onDisk->asDictionary().integerForKey("k3_199"), 199);
}

TEST_F(UserDefaultsTest, AtomicWritesReplaceWholeFilesAndReportFailures) {
    std::string path = root() + "/file.txt";
    ASSERT_TRUE(AtomicFile::write(path, "old contents that are longer"));
    ASSERT_TRUE(AtomicFile::write(path, "new"));
    // Writing over the old bytes without truncation would leave "new contents that are longer".
    EXPECT_EQ(fileText(path), "new");
    int entries = 0;
    // Counts each entry except file.txt, so this test must put nothing else into the root before
    // this point.
    for (const auto& e : fs::directory_iterator(root())) entries += e.path().filename() == "file.txt" ? 0 : 1;
    EXPECT_EQ(entries, 0);  // no temporary file left behind

    std::string error;
    // Missing parent folders are an error and are not created; the message carries the system's
    // own text.
    EXPECT_FALSE(AtomicFile::write(root() + "/missing/folder/file.txt", "x", &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(AtomicFile::read(root() + "/absent", &error));
    // The file holds the three bytes of "new", one more than the limit of 2.
    EXPECT_FALSE(AtomicFile::read(path, 2, &error));  // larger than allowed
}
