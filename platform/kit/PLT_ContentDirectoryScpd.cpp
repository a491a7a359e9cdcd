/*
 * Builds the ContentDirectory service description from a table of actions and a table of state
 * variables. Each argument gives its name, whether it is an input, and the state variable that
 * types it. Browse and Search share their paging and result variables, so a change to one of those
 * rows affects both actions.
 */
#include "platform/kit/PLT_MediaServiceScpds.h"
#include "platform/kit/PLT_ScpdBuilder.h"

const std::string& PLT_MediaServiceScpds::ContentDirectory() {
    // Built once, on the first call, and returned by reference from then on. When adding an
    // argument, add its state variable to the second table too if it is not there yet: every
    // argument's last name has a row below. The reverse does not hold, since ContainerUpdateIDs is
    // evented but belongs to no argument.
    static const std::string scpd = PLT_ScpdBuilder::Build(
        {
            {"GetSearchCapabilities", {{"SearchCaps", false, "SearchCapabilities"}}},
            {"GetSortCapabilities", {{"SortCaps", false, "SortCapabilities"}}},
            {"GetSystemUpdateID", {{"Id", false, "SystemUpdateID"}}},
            {"Browse",
             {{"ObjectID", true, "A_ARG_TYPE_ObjectID"},
              {"BrowseFlag", true, "A_ARG_TYPE_BrowseFlag"},
              {"Filter", true, "A_ARG_TYPE_Filter"},
              {"StartingIndex", true, "A_ARG_TYPE_Index"},
              {"RequestedCount", true, "A_ARG_TYPE_Count"},
              {"SortCriteria", true, "A_ARG_TYPE_SortCriteria"},
              {"Result", false, "A_ARG_TYPE_Result"},
              {"NumberReturned", false, "A_ARG_TYPE_Count"},
              {"TotalMatches", false, "A_ARG_TYPE_Count"},
              {"UpdateID", false, "A_ARG_TYPE_UpdateID"}}},
            {"Search",
             {{"ContainerID", true, "A_ARG_TYPE_ObjectID"},
              {"SearchCriteria", true, "A_ARG_TYPE_SearchCriteria"},
              {"Filter", true, "A_ARG_TYPE_Filter"},
              {"StartingIndex", true, "A_ARG_TYPE_Index"},
              {"RequestedCount", true, "A_ARG_TYPE_Count"},
              {"SortCriteria", true, "A_ARG_TYPE_SortCriteria"},
              {"Result", false, "A_ARG_TYPE_Result"},
              {"NumberReturned", false, "A_ARG_TYPE_Count"},
              {"TotalMatches", false, "A_ARG_TYPE_Count"},
              {"UpdateID", false, "A_ARG_TYPE_UpdateID"}}},
        },
        {
            {"SearchCapabilities", "string", false, "upnp:class"},
            {"SortCapabilities", "string", false, ""},
            {"SystemUpdateID", "ui4", true, "1"},
            {"ContainerUpdateIDs", "string", true, ""},
            {"A_ARG_TYPE_ObjectID", "string"},
            {"A_ARG_TYPE_Result", "string"},
            {"A_ARG_TYPE_SearchCriteria", "string"},
            {"A_ARG_TYPE_BrowseFlag", "string", false, nullptr, {"BrowseMetadata", "BrowseDirectChildren"}},
            {"A_ARG_TYPE_Filter", "string"},
            {"A_ARG_TYPE_SortCriteria", "string"},
            {"A_ARG_TYPE_Index", "ui4"},
            {"A_ARG_TYPE_Count", "ui4"},
            {"A_ARG_TYPE_UpdateID", "ui4"},
        });
    return scpd;
}
