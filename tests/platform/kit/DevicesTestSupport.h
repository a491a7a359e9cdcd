/*
 * Plays the application behind the kit's AV devices, so that a test can compare what a client sent
 * with what arrived. The server side turns an object id into a media object by way of a fixed map,
 * writes it as DIDL-Lite and fills in the action's result arguments. The renderer side answers
 * with success or "not implemented" and notes the request as one line of text. Requests come in
 * while the test's thread is busy elsewhere, so both logs are guarded by a mutex and calls() hands
 * out a copy.
 */
#pragma once
// Test delegates of the kit's AV devices: a server over a small fixed tree
// and a renderer that records what it is asked, as an owner would.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kit/PLT_Didl.h"
#include "platform/kit/PLT_MediaContainer.h"
#include "platform/kit/PLT_MediaItem.h"
#include "platform/kit/PLT_MediaRenderer.h"
#include "platform/kit/PLT_MediaServerDelegate.h"
#include "tests/platform/kit/KitTestSupport.h"

namespace devicestest {

// "0" holds the containers "0/a" (five items "0/a/0".."0/a/4") and "0/b"
// (empty), and the song "0/song". "0/fail" fails without an error.
class TreeDelegate : public PLT_MediaServerDelegate {
public:
    // One request as it arrived; `criteria` stays empty for the two kinds of browse.
    struct Call {
        std::string op, id, criteria, filter, sort;
        NPT_UInt32 start, count;
    };

    NPT_Result OnBrowseMetadata(PLT_ActionReference& action, const char* id, const char* filter, NPT_UInt32 start,
                                NPT_UInt32 count, const char* sort, const NPT_HttpRequestContext&) override {
        // Noted before anything is checked, so requests that fail further down are in the log as
        // well.
        record({"metadata", id, "", filter, sort, start, count});
        if (std::string(id) == "0/fail") return NPT_FAILURE;
        auto object = Build(id);
        if (!object) return NoSuchObject(action);
        std::string didl = PLT_Didl::HEADER;
        // ToDidl appends to the string, which is why the header goes in before it and the footer
        // after it.
        PLT_Didl::ToDidl(*object, filter, didl);
        didl += PLT_Didl::FOOTER;
        return Answer(action, didl, 1, 1);
    }

    NPT_Result OnBrowseDirectChildren(PLT_ActionReference& action, const char* id, const char* filter,
                                      NPT_UInt32 start, NPT_UInt32 count, const char* sort,
                                      const NPT_HttpRequestContext&) override {
        record({"children", id, "", filter, sort, start, count});
        if (std::string(id) == "0/fail") return NPT_FAILURE;
        // Only containers are keys of the map. Listing "0/song" therefore gives error 701 like an
        // unknown id, while "0/b" is found and gives an empty page.
        auto it = Children().find(id);
        if (it == Children().end()) return NoSuchObject(action);
        return Page(action, it->second, filter, start, count);
    }

    NPT_Result OnSearchContainer(PLT_ActionReference& action, const char* id, const char* criteria,
                                 const char* filter, NPT_UInt32 start, NPT_UInt32 count, const char* sort,
                                 const NPT_HttpRequestContext&) override {
        record({"search", id, criteria, filter, sort, start, count});
        if (std::string(criteria) == "Unknownfieldname") {
            // The action carries the code for the client, and the return value tells the caller
            // that the request failed.
            action->SetError(708, "Unsupported or invalid search criteria");
            return NPT_FAILURE;
        }
        if (std::string(criteria).find("audioItem") != std::string::npos)
            return Page(action, {"0/song"}, filter, start, count);
        // Any other criteria list the children of the root. The container id asked for is logged
        // but does not influence the result.
        return Page(action, Children().at("0"), filter, start, count);
    }

    NPT_Result ProcessFileRequest(NPT_HttpRequest& request, const NPT_HttpRequestContext&,
                                  NPT_HttpResponse& response) override {
        if (request.GetUrl().GetPath() != "/res/song.mp3") return NPT_ERROR_NO_SUCH_ITEM;
        response.GetEntity()->SetInputStream(NPT_String("song bytes"));
        response.GetEntity()->SetContentType("audio/mpeg");
        return NPT_SUCCESS;
    }

    std::vector<Call> calls() {
        // The copy is made under the lock, so a test can walk through it while further requests
        // arrive.
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    static const std::map<std::string, std::vector<std::string>>& Children() {
        // Initialised once, in a thread-safe way, on first use and never changed afterwards, so
        // reading it needs no lock.
        static const std::map<std::string, std::vector<std::string>> tree = {
            {"0", {"0/a", "0/b", "0/song"}},
            {"0/a", {"0/a/0", "0/a/1", "0/a/2", "0/a/3", "0/a/4"}},
            {"0/b", {}},
        };
        return tree;
    }

    // Builds the object for an id, or returns null when the id is not in the tree.
    static std::unique_ptr<PLT_MediaObject> Build(const std::string& id) {
        // The parent is everything before the last slash: "0/a/3" gives "0/a" and "0/a" gives "0".
        // The root has no slash and gets "-1".
        std::string parent = id == "0" ? "-1" : id.substr(0, id.rfind('/'));
        auto children = Children().find(id);
        if (children != Children().end()) {
            auto c = std::make_unique<PLT_MediaContainer>();
            c->m_ObjectID = id;
            c->m_ParentID = parent;
            c->m_Title = id == "0" ? "Root" : id.substr(id.rfind('/') + 1);
            c->m_ChildrenCount = static_cast<int32_t>(children->second.size());
            return c;
        }
        // Accepts the song and exactly "0/a/0" to "0/a/4". The size test comes before id[4] is
        // read and also turns away "0/a/10".
        bool known = id == "0/song" || (id.rfind("0/a/", 0) == 0 && id.size() == 5 && id[4] >= '0' && id[4] <= '4');
        if (!known) return nullptr;
        auto item = std::make_unique<PLT_MediaItem>();
        item->m_ObjectID = id;
        item->m_ParentID = parent;
        item->m_Title = id;
        item->m_ObjectClass = id == "0/song" ? "object.item.audioItem.musicTrack" : "object.item.imageItem.photo";
        PLT_MediaItemResource res;
        res.m_Uri = "http://192.0.2.10/res/" + id;
        res.m_ProtocolInfo = PLT_ProtocolInfo("http-get:*:audio/mpeg:*");
        item->m_Resources.push_back(res);
        return item;
    }

    static NPT_Result NoSuchObject(PLT_ActionReference& action) {
        action->SetError(701, "No Such Object");
        return NPT_FAILURE;
    }

    // Sets the result arguments one after another. After the first failure the rest are skipped
    // and that failure is returned.
    static NPT_Result Answer(PLT_ActionReference& action, const std::string& didl, size_t returned, size_t total) {
        NPT_Result r = action->SetArgumentValue("Result", didl.c_str());
        if (NPT_SUCCEEDED(r)) r = action->SetArgumentValue("NumberReturned", std::to_string(returned).c_str());
        if (NPT_SUCCEEDED(r)) r = action->SetArgumentValue("TotalMatches", std::to_string(total).c_str());
        // The spelling differs from the description's "UpdateID" on purpose.
        if (NPT_SUCCEEDED(r)) r = action->SetArgumentValue("UpdateId", "1");
        return r;
    }

    // Writes one page of `ids`. Start 1 with count 2 on the five items of "0/a" gives "0/a/1" and
    // "0/a/2", with 2 returned out of 5 in total. Count 0 means no limit, and a start past the end
    // gives an empty page that still reports the total.
    static NPT_Result Page(PLT_ActionReference& action, const std::vector<std::string>& ids, const char* filter,
                           NPT_UInt32 start, NPT_UInt32 count) {
        std::string didl = PLT_Didl::HEADER;
        size_t returned = 0;
        for (size_t i = start; i < ids.size() && (count == 0 || returned < count); ++i, ++returned) {
            // Each id passed in comes from the tree, for which Build returns an object, so the
            // pointer is used without a null check.
            auto object = Build(ids[i]);
            NPT_Result r = PLT_Didl::ToDidl(*object, filter, didl);
            if (NPT_FAILED(r)) return r;
        }
        didl += PLT_Didl::FOOTER;
        return Answer(action, didl, returned, ids.size());
    }

    void record(Call call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }

    std::mutex mutex_;
    std::vector<Call> calls_;
};

// Records each call as "<name> <arguments>"; Next, Previous and the other
// optional actions are refused (-20012), as a renderer without a playlist does.
class RecordingRenderer : public PLT_MediaRendererDelegate {
public:
    explicit RecordingRenderer(PLT_MediaRenderer& device) : device_(device) {}

    NPT_Result OnGetCurrentConnectionInfo(PLT_ActionReference&) override { return refuse("GetCurrentConnectionInfo"); }
    NPT_Result OnNext(PLT_ActionReference&) override { return refuse("Next"); }
    NPT_Result OnPrevious(PLT_ActionReference&) override { return refuse("Previous"); }
    NPT_Result OnSetPlayMode(PLT_ActionReference&) override { return refuse("SetPlayMode"); }
    NPT_Result OnSetVolumeDB(PLT_ActionReference&) override { return refuse("SetVolumeDB"); }
    NPT_Result OnGetVolumeDBRange(PLT_ActionReference&) override { return refuse("GetVolumeDBRange"); }
    NPT_Result OnPause(PLT_ActionReference&) override { return accept("Pause"); }
    NPT_Result OnPlay(PLT_ActionReference& action) override { return accept("Play " + arg(action, "Speed")); }
    NPT_Result OnStop(PLT_ActionReference&) override { return accept("Stop"); }
    NPT_Result OnSeek(PLT_ActionReference& action) override {
        uint32_t seconds = 0;
        // A target that cannot be parsed is logged as such and accepted, so it shows up as a
        // difference in the list of calls. A target of "0:01:30" would be logged as 90.
        if (NPT_FAILED(PLT_Didl::ParseTimeStamp(arg(action, "Target"), seconds))) return accept("Seek unparsed");
        return accept("Seek " + arg(action, "Unit") + " " + std::to_string(seconds));
    }
    NPT_Result OnSetVolume(PLT_ActionReference& action) override {
        return accept("SetVolume " + arg(action, "Channel") + " " + arg(action, "DesiredVolume"));
    }
    NPT_Result OnSetMute(PLT_ActionReference& action) override { return accept("SetMute " + arg(action, "DesiredMute")); }
    NPT_Result OnSetAVTransportURI(PLT_ActionReference& action) override {
        std::string uri = arg(action, "CurrentURI");
        std::string metadata = arg(action, "CurrentURIMetaData");
        std::string title = "-";
        if (!metadata.empty()) {
            PLT_MediaObjectList objects;
            // Metadata that cannot be read ends the call before any state is changed or anything
            // is logged.
            if (NPT_FAILED(PLT_Didl::FromDidl(metadata, objects))) return NPT_ERROR_INVALID_PARAMETERS;
            if (!objects.IsEmpty()) title = objects.GetItem(0)->m_ObjectClass + "/" + objects.GetItem(0)->m_Title;
        }
        PLT_Service* avt = nullptr;
        // The delegate publishes the new URI itself, as an owner would. If the service is not
        // found, only this update is skipped and the call still counts.
        if (NPT_SUCCEEDED(device_.FindServiceByType("urn:schemas-upnp-org:service:AVTransport:1", avt))) {
            avt->SetStateVariable("AVTransportURI", uri.c_str());
            avt->SetStateVariable("AVTransportURIMetaData", metadata.c_str());
            avt->SetStateVariable("NumberOfTracks", "1");
        }
        return accept("SetAVTransportURI " + uri + " " + title);
    }

    std::vector<std::string> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    static std::string arg(PLT_ActionReference& action, const char* name) {
        // The status of the lookup is dropped, so a missing argument does not stop the call from
        // being logged.
        NPT_String value;
        action->GetArgumentValue(name, value);
        return value.std();
    }
    NPT_Result accept(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        return NPT_SUCCESS;
    }
    NPT_Result refuse(const std::string& call) {
        // Uses accept for the logging and ignores its success code. The mutex must not be held
        // here, because accept locks it and it is not recursive.
        accept(call);
        return NPT_ERROR_NOT_IMPLEMENTED;
    }

    // Not owned: the renderer has to outlive this object.
    PLT_MediaRenderer& device_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

using kittest::Peer;
using kittest::run;

} // namespace devicestest
