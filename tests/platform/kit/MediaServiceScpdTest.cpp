// The AV service descriptions the kit hosts: each parses as an SCPD, every
// argument points at a declared state variable, and the actions the devices
// answer are all there with the arguments controllers send.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/kit/PLT_MediaServiceScpds.h"
#include "platform/kit/PLT_Service.h"

namespace {

// Checks the service descriptions that PLT_MediaServiceScpds supplies by loading each into a fresh
// PLT_Service and querying the parsed result. The table from cases() drives the broad test, which
// compares complete sets of action names and looks up the state variable behind every argument. A
// second table fixes the exact argument lists of selected actions, and the last test looks at
// defaults, allowed values, eventing flags and ranges. A description must load before anything is
// looked up in it, so loading is asserted each time.
struct ServiceCase {
    const char* name;
    const std::string& (*scpd)();
    std::vector<std::string> actions;
};

// The action lists are complete, not samples: the test compares for equality, so adding an action
// to a description or removing one means changing its row here too. Their order is free because
// both sides are sorted first.
std::vector<ServiceCase> cases() {
    return {
        {"ContentDirectory", PLT_MediaServiceScpds::ContentDirectory,
         {"Browse", "Search", "GetSearchCapabilities", "GetSortCapabilities", "GetSystemUpdateID"}},
        {"ConnectionManager", PLT_MediaServiceScpds::ConnectionManager,
         {"GetProtocolInfo", "GetCurrentConnectionIDs", "GetCurrentConnectionInfo"}},
        {"X_MS_MediaReceiverRegistrar", PLT_MediaServiceScpds::MediaReceiverRegistrar,
         {"IsAuthorized", "IsValidated", "RegisterDevice"}},
        {"AVTransport", PLT_MediaServiceScpds::AVTransport,
         {"SetAVTransportURI", "GetMediaInfo", "GetTransportInfo", "GetPositionInfo", "GetDeviceCapabilities",
          "GetTransportSettings", "GetCurrentTransportActions", "Stop", "Play", "Pause", "Seek", "Next", "Previous",
          "SetPlayMode"}},
        {"RenderingControl", PLT_MediaServiceScpds::RenderingControl,
         {"ListPresets", "SelectPreset", "GetMute", "SetMute", "GetVolume", "SetVolume", "GetVolumeDB",
          "SetVolumeDB", "GetVolumeDBRange"}},
    };
}

TEST(MediaServiceScpd, EveryDescriptionIsConsistent) {
    for (const auto& c : cases()) {
        // Names the service in any failure below; without it, a mismatch inside the loop would not
        // say which row it came from.
        SCOPED_TRACE(c.name);
        PLT_Service service(nullptr, "urn:test", "urn:test-id", c.name);
        // A description that does not load ends the whole test, as the checks that follow would
        // have nothing meaningful to inspect. The services after it in the table are then not
        // reached.
        ASSERT_EQ(service.SetSCPDXML(c.scpd().c_str(), c.scpd().size()), NPT_SUCCESS);
        std::vector<std::string> names;
        for (const auto& a : service.GetActionDescs()) {
            names.push_back(a->GetName().std());
            for (const auto& arg : a->GetArgumentDescs()) {
                // Uses EXPECT rather than ASSERT so that one run reports every argument whose
                // state variable is not declared, each with its action and argument name.
                EXPECT_NE(service.FindStateVariable(arg.m_RelatedStateVariable), nullptr)
                    << a->GetName().GetChars() << "/" << arg.m_Name.GetChars() << " -> "
                    << arg.m_RelatedStateVariable.GetChars();
            }
        }
        // Sorting makes the comparison independent of declaration order but keeps duplicates, so
        // an action declared twice still fails as an extra name.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = c.actions;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

// Arguments in the order and directions controllers of the AV templates use.
TEST(MediaServiceScpd, ArgumentListsOfKeyActions) {
    struct ArgCase {
        const std::string& (*scpd)();
        const char* action;
        // The order of these entries matters: they are compared as they stand, without the sorting
        // used for action names.
        std::vector<std::string> arguments;  // "in:Name" / "out:Name"
    };
    const std::vector<ArgCase> table = {
        {PLT_MediaServiceScpds::ContentDirectory, "Browse",
         {"in:ObjectID", "in:BrowseFlag", "in:Filter", "in:StartingIndex", "in:RequestedCount", "in:SortCriteria",
          "out:Result", "out:NumberReturned", "out:TotalMatches", "out:UpdateID"}},
        {PLT_MediaServiceScpds::ContentDirectory, "Search",
         {"in:ContainerID", "in:SearchCriteria", "in:Filter", "in:StartingIndex", "in:RequestedCount",
          "in:SortCriteria", "out:Result", "out:NumberReturned", "out:TotalMatches", "out:UpdateID"}},
        {PLT_MediaServiceScpds::AVTransport, "SetAVTransportURI",
         {"in:InstanceID", "in:CurrentURI", "in:CurrentURIMetaData"}},
        {PLT_MediaServiceScpds::AVTransport, "Seek", {"in:InstanceID", "in:Unit", "in:Target"}},
        {PLT_MediaServiceScpds::AVTransport, "GetTransportInfo",
         {"in:InstanceID", "out:CurrentTransportState", "out:CurrentTransportStatus", "out:CurrentSpeed"}},
        {PLT_MediaServiceScpds::AVTransport, "GetPositionInfo",
         {"in:InstanceID", "out:Track", "out:TrackDuration", "out:TrackMetaData", "out:TrackURI", "out:RelTime",
          "out:AbsTime", "out:RelCount", "out:AbsCount"}},
        {PLT_MediaServiceScpds::RenderingControl, "SetVolume", {"in:InstanceID", "in:Channel", "in:DesiredVolume"}},
        {PLT_MediaServiceScpds::RenderingControl, "GetVolumeDBRange",
         {"in:InstanceID", "in:Channel", "out:MinValue", "out:MaxValue"}},
        {PLT_MediaServiceScpds::ConnectionManager, "GetCurrentConnectionInfo",
         {"in:ConnectionID", "out:RcsID", "out:AVTransportID", "out:ProtocolInfo", "out:PeerConnectionManager",
          "out:PeerConnectionID", "out:Direction", "out:Status"}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.action);
        PLT_Service service(nullptr, "urn:test", "urn:test-id", "S");
        ASSERT_EQ(service.SetSCPDXML(c.scpd().c_str(), c.scpd().size()), NPT_SUCCESS);
        PLT_ActionDesc* action = service.FindActionDesc(c.action);
        // Must stop here on a null pointer, since the loop below reads the arguments through it.
        ASSERT_NE(action, nullptr);
        std::vector<std::string> got;
        // Joins direction and name into one string, so a single vector comparison covers names,
        // directions, order and count. For Seek the result must be in:InstanceID, in:Unit,
        // in:Target; a Target declared as output would show up as out:Target.
        for (const auto& arg : action->GetArgumentDescs()) got.push_back((arg.m_Direction + ":" + arg.m_Name).std());
        EXPECT_EQ(got, c.arguments);
    }
}

TEST(MediaServiceScpd, DefaultsAndAllowedValues) {
    PLT_Service avt(nullptr, "urn:test", "urn:test-id", "AVTransport");
    // Binds the returned string once, so the pointer and the length passed to SetSCPDXML come from
    // the same object.
    const auto& scpd = PLT_MediaServiceScpds::AVTransport();
    ASSERT_EQ(avt.SetSCPDXML(scpd.c_str(), scpd.size()), NPT_SUCCESS);
    PLT_StateVariable* state = avt.FindStateVariable("TransportState");
    ASSERT_NE(state, nullptr);
    // Nothing has set the variable since the description was loaded, so this value can only be the
    // default that loading gave it.
    EXPECT_EQ(state->GetValue(), "NO_MEDIA_PRESENT");
    EXPECT_TRUE(state->m_AllowedValues.Contains("PAUSED_PLAYBACK"));
    EXPECT_FALSE(state->m_IsSendingEvents);  // carried by LastChange
    EXPECT_TRUE(avt.FindStateVariable("LastChange")->m_IsSendingEvents);

    PLT_Service rcs(nullptr, "urn:test", "urn:test-id", "RenderingControl");
    const auto& rscpd = PLT_MediaServiceScpds::RenderingControl();
    ASSERT_EQ(rcs.SetSCPDXML(rscpd.c_str(), rscpd.size()), NPT_SUCCESS);
    PLT_StateVariable* volume = rcs.FindStateVariable("Volume");
    ASSERT_NE(volume, nullptr);
    // The flag is checked along with the bounds because the bounds are kept as text: 0 and 100 are
    // compared as strings, and a different spelling of the same number would fail.
    EXPECT_TRUE(volume->m_HasAllowedRange);
    EXPECT_EQ(volume->m_RangeMinimum, "0");
    EXPECT_EQ(volume->m_RangeMaximum, "100");
}

} // namespace
