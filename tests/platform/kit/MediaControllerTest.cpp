// What the media controller makes of renderers' texts: times and events.
#include <gtest/gtest.h>

#include "platform/kit/PLT_LastChange.h"
#include "platform/kit/PLT_MediaController.h"

namespace {

// Feeds PLT_MediaController the kind of text renderers send and compares what it makes of it. Time
// strings go through ParseTime, which must report success or failure as the table says and give
// the exact nanosecond count where it succeeds. Event texts are built with PLT_LastChange::Build
// and handed to ExpandLastChange, so those checks depend on the writer and the reader agreeing on
// the format.
TEST(MediaControllerTime, ParsesRendererTimesToNanoseconds) {
    struct Case {
        const char* text;
        bool ok;
        NPT_Int64 ns;
    } cases[] = {
        {"0:01:01.5", true, 61500000000LL},
        {"01:00:00", true, 3600000000000LL},
        {"00:00:02", true, 2000000000LL},
        {"10:00:00.250", true, 36000250000000LL},
        {"0:00:01.1/4", true, 1250000000LL},
        {"+0:00:03", true, 3000000000LL},
        {"123:59:59", true, ((123LL * 60 + 59) * 60 + 59) * 1000000000LL},
        {"NOT_IMPLEMENTED", false, 0},
        {"", false, 0},
        {"1:60:00", false, 0},
        {"0:00:61", false, 0},
        {"0:00", false, 0},
        {"0:00:01.", false, 0},
        {"0:00:01.3/2", false, 0},
        {"0:00:01.1/0", false, 0},
        {"a:00:01", false, 0},
        {"0:00:01 ", false, 0},
    };
    for (const Case& c : cases) {
        // Starts at -1, a value no row expects, so a parser that reported success without storing
        // a time would fail the comparison below.
        NPT_TimeStamp t = NPT_TimeStamp::FromNanos(-1);
        NPT_Result r = PLT_MediaController::ParseTime(c.text, t);
        EXPECT_EQ(NPT_SUCCEEDED(r), c.ok) << c.text;
        // After a refusal only the result code is checked, so these rows set no rule for what t
        // then holds.
        if (c.ok) {
            EXPECT_EQ(t.ToNanos(), c.ns) << c.text;
        }
    }
}

TEST(MediaControllerEvents, LastChangeBecomesTheVariablesOfInstanceZero) {
    // Each row gives instance, variable, value and channel. Of the three volumes only instance 0
    // on Master survives, so 35 is expected, while 20 (LF) and 80 (instance 1) are dropped.
    std::string lastChange = PLT_LastChange::Build(
        PLT_LastChange::kRenderingControlNamespace,
        {{"0", "Volume", "35", "Master"},
         {"0", "Volume", "20", "LF"},
         {"0", "Mute", "0", "Master"},
         {"1", "Volume", "80", "Master"},
         {"0", "PresetNameList", "FactoryDefaults", ""}});
    // SinkProtocolInfo stands beside LastChange rather than inside it, and must pass through
    // unchanged while LastChange itself is replaced by its contents.
    PLT_Arguments out = PLT_MediaController::ExpandLastChange(
        {{"LastChange", lastChange}, {"SinkProtocolInfo", "http-get:*:audio/mpeg:*"}});
    PLT_Arguments expected = {{"Volume", "35"},
                              {"Mute", "0"},
                              {"PresetNameList", "FactoryDefaults"},
                              {"SinkProtocolInfo", "http-get:*:audio/mpeg:*"}};
    EXPECT_EQ(out, expected);

    // AVTransport's variables come through in document order; a LastChange
    // that does not parse brings nothing.
    std::string avt = PLT_LastChange::Build(PLT_LastChange::kAVTransportNamespace,
                                            {{"0", "TransportState", "PLAYING", ""},
                                             {"0", "CurrentTransportActions", "Pause,Stop,Seek", ""}});
    EXPECT_EQ(PLT_MediaController::ExpandLastChange({{"LastChange", avt}}),
              (PLT_Arguments{{"TransportState", "PLAYING"}, {"CurrentTransportActions", "Pause,Stop,Seek"}}));
    EXPECT_TRUE(PLT_MediaController::ExpandLastChange({{"LastChange", "<Event><oops"}}).empty());
}

} // namespace
