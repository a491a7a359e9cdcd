/*
 * Answers the control requests of a media server device and passes the listing work to a delegate.
 * SetupServices registers the two services and a catch-all HTTP handler. OnAction then routes each
 * action by service type and name, either to state variables, to fixed connection values, or to
 * OnBrowse and OnSearch. Those two read and check their arguments through one shared helper before
 * the delegate sees them, and pass its result through finish, so a refused action carries an error
 * code. The delegate pointer is the state shared between threads; each use loads it once into a
 * local and tests that copy for null.
 */
#include "platform/kit/PLT_MediaServer.h"

#include "platform/foundation/Log.h"
#include "platform/kit/PLT_AvActionSupport.h"
#include "platform/kit/PLT_MediaServiceScpds.h"

using namespace PLT_AvActionSupport;
namespace scpds = PLT_MediaServiceScpds;

namespace {

constexpr const char* kTag = "kit.mediaserver";

bool isContentDirectory(PLT_Service* service) { return service->GetServiceType() == scpds::kContentDirectoryType; }
bool isConnectionManager(PLT_Service* service) { return service->GetServiceType() == scpds::kConnectionManagerType; }

} // namespace

// A null name or uuid reaches the base class as an empty string, never as a null pointer.
PLT_MediaServer::PLT_MediaServer(const char* friendly_name, bool show_ip, const char* uuid, NPT_UInt16 port,
                                 bool port_rebind)
    : PLT_DeviceHost("/DeviceDescription.xml", uuid ? uuid : "", scpds::kMediaServerType,
                     friendly_name ? friendly_name : "", show_ip, port, port_rebind) {
    m_ModelDescription = "UPnP AV Media Server";
    m_ModelName = "Media Server";
    m_ModelNumber = "1.0";
    m_DlnaDoc = "DMS-1.50";
}

PLT_MediaServer::~PLT_MediaServer() = default;

// The delegate is told before the base class starts, so it is ready when the first request
// arrives. It has been told even if the base start then fails.
NPT_Result PLT_MediaServer::Start() {
    if (PLT_MediaServerDelegate* delegate = GetDelegate()) delegate->OnDeviceStarting();
    return PLT_DeviceHost::Start();
}

// The order matters: the base stop waits for running connections, and a request blocked inside the
// delegate ends only once the delegate has heard of the stop.
NPT_Result PLT_MediaServer::Stop() {
    if (PLT_MediaServerDelegate* delegate = GetDelegate()) delegate->OnDeviceStopping();
    return PLT_DeviceHost::Stop();
}

NPT_Result PLT_MediaServer::SetupServices() {
    PLT_Service* cds = nullptr;
    PLT_Service* cms = nullptr;
    // A failure here or at the second service returns at once, so the resource handler is added
    // only when both services exist.
    NPT_Result r = PLT_AvActionSupport::AddService(*this, scpds::kContentDirectoryType, scpds::kContentDirectoryId,
                                                   "ContentDirectory", scpds::ContentDirectory(), cds);
    if (NPT_FAILED(r)) return r;
    r = PLT_AvActionSupport::AddService(*this, scpds::kConnectionManagerType, scpds::kConnectionManagerId,
                                        "ConnectionManager", scpds::ConnectionManager(), cms);
    if (NPT_FAILED(r)) return r;
    // GetProtocolInfo is answered from state variables, so this value is what a client reads as
    // the source protocols: HTTP GET with any network, content type and extra field.
    cms->SetStateVariable("SourceProtocolInfo", "http-get:*:*:*");

    // Everything below "/" that the device does not answer itself is a resource.
    GetHttpServer().AddRequestHandler(
        "/",
        [this](NPT_HttpRequest& request, const NPT_HttpRequestContext& context, NPT_HttpResponse& response) {
            // Loaded for each request, so a delegate set or cleared after setup takes effect
            // without registering the handler again.
            PLT_MediaServerDelegate* delegate = GetDelegate();
            if (!delegate) return NPT_ERROR_NO_SUCH_ITEM;
            return delegate->ProcessFileRequest(request, context, response);
        },
        true);
    return NPT_SUCCESS;
}

// Accepts "+dc:title, -dc:date", because each item is trimmed after the split. Refuses "dc:title"
// for its missing sign and "+" for its missing name. Null and blank criteria mean no sorting and
// pass.
bool PLT_MediaServer::IsValidSortCriteria(const char* sort_criteria) {
    NPT_String criteria(sort_criteria ? sort_criteria : "");
    if (criteria.Trim().IsEmpty()) return true;
    for (NPT_String item : criteria.Split(",")) {
        item.Trim();
        if (item.GetLength() < 2 || (item[0] != '+' && item[0] != '-')) return false;
        for (NPT_Ordinal i = 1; i < item.GetLength(); ++i) {
            char c = item[i];
            // A sign, blank or quote inside a name is refused, so two items that lost their comma,
            // as in "+dc:title-dc:date", fail instead of passing as one odd property name.
            if (c == ' ' || c == '\t' || c == '+' || c == '-' || c == '"') return false;
        }
    }
    return true;
}

NPT_Result PLT_MediaServer::OnAction(PLT_ActionReference& action, const NPT_HttpRequestContext& context) {
    PLT_Service* service = action->GetActionDesc().GetService();
    const NPT_String& name = action->GetActionDesc().GetName();
    if (isContentDirectory(service)) {
        if (name == "Browse") return OnBrowse(action, context);
        if (name == "Search") return OnSearch(action, context);
        // These need no delegate: the answers are the current values of the service's state
        // variables. Any other name of this service falls through to the 401 at the end.
        if (name == "GetSearchCapabilities" || name == "GetSortCapabilities" || name == "GetSystemUpdateID")
            return SetOutArgumentsFromStateVariables(action);
    } else if (isConnectionManager(service)) {
        return OnConnectionManagerAction(action, context);
    }
    return Fail(action, 401, "Invalid Action");
}

namespace {

// The arguments Browse and Search share, checked as the dispatch requires.
struct ListingArguments {
    NPT_String id;
    NPT_String filter;
    NPT_UInt32 start = 0;
    NPT_UInt32 count = 0;
    NPT_String sort;
};

// On false the error is already set on the action, so callers just return a failure. The id
// argument's name differs: Browse sends "ObjectID", Search "ContainerID". Missing or non-numeric
// arguments are found before the sort criteria are judged, so a request wrong in both ways gets
// 402, not 709.
bool readListingArguments(PLT_ActionReference& action, const char* id_name, ListingArguments& args) {
    NPT_String start, count;
    if (!GetArgument(action, id_name, args.id) || !GetArgument(action, "Filter", args.filter) ||
        !GetArgument(action, "StartingIndex", start) || !GetArgument(action, "RequestedCount", count) ||
        !GetArgument(action, "SortCriteria", args.sort) || !ParseUInt32(start.Trim(), args.start) ||
        !ParseUInt32(count.Trim(), args.count)) {
        Fail(action, 402, "Invalid args");
        return false;
    }
    if (!PLT_MediaServer::IsValidSortCriteria(args.sort)) {
        Fail(action, 709, "Unsupported or invalid sort criteria error");
        return false;
    }
    return true;
}

// A delegate's failure that set no error of its own is the server's 800.
NPT_Result finish(PLT_ActionReference& action, NPT_Result result) {
    // A code the delegate chose, such as 701, is kept. The result itself goes back unchanged in
    // either case.
    if (NPT_FAILED(result) && action->GetErrorCode() == 0) Fail(action, 800, "Internal error");
    return result;
}

} // namespace

NPT_Result PLT_MediaServer::OnBrowse(PLT_ActionReference& action, const NPT_HttpRequestContext& context) {
    NPT_String flag;
    ListingArguments args;
    if (!GetArgument(action, "BrowseFlag", flag)) return Fail(action, 402, "Invalid args");
    if (!readListingArguments(action, "ObjectID", args)) return NPT_FAILURE;
    // The flag's value is judged after the shared arguments, so an unknown flag together with bad
    // sort criteria is answered 709.
    bool metadata = flag == "BrowseMetadata";
    if (!metadata && flag != "BrowseDirectChildren") return Fail(action, 402, "Invalid args");

    PLT_MediaServerDelegate* delegate = GetDelegate();
    // With no delegate the plain failure has no error set, so finish turns it into 800.
    if (!delegate) return finish(action, NPT_FAILURE);
    lv::Log::debug(kTag, "Browse %s of \"%s\" from %s, %u-%u", flag.GetChars(), args.id.GetChars(),
                   context.GetRemoteAddress().GetIpAddress().ToString().GetChars(), args.start, args.count);
    NPT_Result r = metadata ? delegate->OnBrowseMetadata(action, args.id, args.filter, args.start, args.count,
                                                         args.sort, context)
                            : delegate->OnBrowseDirectChildren(action, args.id, args.filter, args.start, args.count,
                                                               args.sort, context);
    return finish(action, r);
}

NPT_Result PLT_MediaServer::OnSearch(PLT_ActionReference& action, const NPT_HttpRequestContext& context) {
    NPT_String criteria;
    ListingArguments args;
    if (!GetArgument(action, "SearchCriteria", criteria)) return Fail(action, 402, "Invalid args");
    if (!readListingArguments(action, "ContainerID", args)) return NPT_FAILURE;

    PLT_MediaServerDelegate* delegate = GetDelegate();
    if (!delegate) return finish(action, NPT_FAILURE);
    // The trimmed copy only decides the route: " * " lists the container's children, while a real
    // search hands the delegate the criteria exactly as received.
    NPT_String trimmed = criteria;
    trimmed.Trim();
    NPT_Result r = (trimmed.IsEmpty() || trimmed == "*")
                       ? delegate->OnBrowseDirectChildren(action, args.id, args.filter, args.start, args.count,
                                                          args.sort, context)
                       : delegate->OnSearchContainer(action, args.id, criteria, args.filter, args.start, args.count,
                                                     args.sort, context);
    return finish(action, r);
}

NPT_Result PLT_MediaServer::OnConnectionManagerAction(PLT_ActionReference& action, const NPT_HttpRequestContext&) {
    const NPT_String& name = action->GetActionDesc().GetName();
    if (name == "GetProtocolInfo" || name == "GetCurrentConnectionIDs") return SetOutArgumentsFromStateVariables(action);
    if (name == "GetCurrentConnectionInfo") {
        NPT_String id;
        if (!GetArgument(action, "ConnectionID", id)) return Fail(action, 402, "Invalid args");
        id.Trim();
        // Connection 0 is the only one known here. The comparison is on text, so " 0 " passes
        // after trimming but "00" is answered 706.
        if (id != "0") return Fail(action, 706, "Invalid connection reference");
        // The values are constant, as no connection is tracked: -1 stands for no rendering
        // control, transport or peer connection, and the direction is that of a sender.
        action->SetArgumentValue("RcsID", "-1");
        action->SetArgumentValue("AVTransportID", "-1");
        action->SetArgumentValue("ProtocolInfo", "");
        action->SetArgumentValue("PeerConnectionManager", "");
        action->SetArgumentValue("PeerConnectionID", "-1");
        action->SetArgumentValue("Direction", "Output");
        action->SetArgumentValue("Status", "OK");
        return NPT_SUCCESS;
    }
    return Fail(action, 401, "Invalid Action");
}
