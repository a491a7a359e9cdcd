/*
 * Builds the ConnectionManager service description from two tables: the actions with their
 * arguments, and the state variables. The flag of an argument is true for an input, and its last
 * name must match a row of the second table, because out-arguments can be answered from the
 * variable they are related to.
 */
#include "platform/kit/PLT_MediaServiceScpds.h"
#include "platform/kit/PLT_ScpdBuilder.h"

const std::string& PLT_MediaServiceScpds::ConnectionManager() {
    // Built on the first call and kept for the process, so callers may hold the reference.
    // Concurrent first calls wait for the one construction to finish.
    static const std::string scpd = PLT_ScpdBuilder::Build(
        {
            {"GetProtocolInfo", {{"Source", false, "SourceProtocolInfo"}, {"Sink", false, "SinkProtocolInfo"}}},
            {"GetCurrentConnectionIDs", {{"ConnectionIDs", false, "CurrentConnectionIDs"}}},
            {"GetCurrentConnectionInfo",
             {{"ConnectionID", true, "A_ARG_TYPE_ConnectionID"},
              {"RcsID", false, "A_ARG_TYPE_RcsID"},
              {"AVTransportID", false, "A_ARG_TYPE_AVTransportID"},
              {"ProtocolInfo", false, "A_ARG_TYPE_ProtocolInfo"},
              {"PeerConnectionManager", false, "A_ARG_TYPE_ConnectionManager"},
              {"PeerConnectionID", false, "A_ARG_TYPE_ConnectionID"},
              {"Direction", false, "A_ARG_TYPE_Direction"},
              {"Status", false, "A_ARG_TYPE_ConnectionStatus"}}},
        },
        {
            {"SourceProtocolInfo", "string", true, ""},
            {"SinkProtocolInfo", "string", true, ""},
            {"CurrentConnectionIDs", "string", true, "0"},
            {"A_ARG_TYPE_ConnectionStatus", "string", false, nullptr,
             {"OK", "ContentFormatMismatch", "InsufficientBandwidth", "UnreliableChannel", "Unknown"}},
            {"A_ARG_TYPE_ConnectionManager", "string"},
            {"A_ARG_TYPE_Direction", "string", false, nullptr, {"Input", "Output"}},
            {"A_ARG_TYPE_ProtocolInfo", "string"},
            {"A_ARG_TYPE_ConnectionID", "i4"},
            {"A_ARG_TYPE_AVTransportID", "i4"},
            {"A_ARG_TYPE_RcsID", "i4"},
        });
    return scpd;
}
