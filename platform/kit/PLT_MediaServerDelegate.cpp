/*
 * Supplies the fallback answers for a delegate that overrides only some of the requests. Each one
 * fails without touching the action or the response, which leaves the choice of the reported error
 * to the device.
 */
#include "platform/kit/PLT_MediaServerDelegate.h"

NPT_Result PLT_MediaServerDelegate::OnBrowseMetadata(PLT_ActionReference&, const char*, const char*, NPT_UInt32,
                                                     NPT_UInt32, const char*, const NPT_HttpRequestContext&) {
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result PLT_MediaServerDelegate::OnBrowseDirectChildren(PLT_ActionReference&, const char*, const char*,
                                                           NPT_UInt32, NPT_UInt32, const char*,
                                                           const NPT_HttpRequestContext&) {
    return NPT_ERROR_NOT_IMPLEMENTED;
}

// A delegate lacking this override still serves a Search with empty or "*" criteria, because the
// device sends those to OnBrowseDirectChildren.
NPT_Result PLT_MediaServerDelegate::OnSearchContainer(PLT_ActionReference&, const char*, const char*, const char*,
                                                      NPT_UInt32, NPT_UInt32, const char*,
                                                      const NPT_HttpRequestContext&) {
    return NPT_ERROR_NOT_IMPLEMENTED;
}

NPT_Result PLT_MediaServerDelegate::ProcessFileRequest(NPT_HttpRequest&, const NPT_HttpRequestContext&,
                                                       NPT_HttpResponse&) {
    // The same result the device's handler returns when no delegate is set.
    return NPT_ERROR_NO_SUCH_ITEM;
}
