#pragma once
// What a media server device hands its owner: the three content-directory
// listings (with the action, whose output arguments and error the delegate
// sets) and the HTTP requests for resources. The listings' defaults answer
// nothing (NPT_ERROR_NOT_IMPLEMENTED, which the device reports as 800);
// ProcessFileRequest's default answers 404.
//
// Threads: every operation runs on an HTTP connection thread of the device,
// several at once.
#include "platform/kit/NPT_Http.h"
#include "platform/kit/PLT_Action.h"

class PLT_MediaServerDelegate {
public:
    virtual ~PLT_MediaServerDelegate() = default;

    virtual NPT_Result OnBrowseMetadata(PLT_ActionReference& action, const char* object_id, const char* filter,
                                        NPT_UInt32 starting_index, NPT_UInt32 requested_count,
                                        const char* sort_criteria, const NPT_HttpRequestContext& context);
    virtual NPT_Result OnBrowseDirectChildren(PLT_ActionReference& action, const char* object_id,
                                              const char* filter, NPT_UInt32 starting_index,
                                              NPT_UInt32 requested_count, const char* sort_criteria,
                                              const NPT_HttpRequestContext& context);
    virtual NPT_Result OnSearchContainer(PLT_ActionReference& action, const char* container_id,
                                         const char* search_criteria, const char* filter,
                                         NPT_UInt32 starting_index, NPT_UInt32 requested_count,
                                         const char* sort_criteria, const NPT_HttpRequestContext& context);
    // A request for a path the device does not serve itself (resources).
    // The default answers 404.
    virtual NPT_Result ProcessFileRequest(NPT_HttpRequest& request, const NPT_HttpRequestContext& context,
                                          NPT_HttpResponse& response);

    // The device is about to stop (before its connections are ended) or to
    // start again. A delegate whose requests wait for something ends those
    // waits on the first, so the stop, which waits for every connection,
    // never waits long. Called on the thread that stops or starts the device.
    virtual void OnDeviceStopping() {}
    virtual void OnDeviceStarting() {}
};

