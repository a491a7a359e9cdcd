/*
 * Records the calls a renderer makes to its delegate as lines of text, and builds small DIDL-Lite
 * documents as strings. Each override turns its arguments into text and passes the line to one
 * private method, which compares the calling thread with the expected loop and appends the line
 * under a lock. A test drains the list when it wants to compare, so each drain holds only the
 * calls made since the one before.
 */
#pragma once
// A recording delegate of the built-in renderer and DIDL-Lite fixtures for
// the renderer's tests.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "server/LVMediaRendererDelegate.h"

namespace renderertest {

// Records every call as "<method> <arguments>", and whether it came on the
// loop it was told to expect.
class RecordingDelegate : public LVMediaRendererDelegate {
public:
    // A null loop turns the thread check off. The pointer is only borrowed, so the loop has to
    // outlive the delegate.
    explicit RecordingDelegate(lv::RunLoop* loop = nullptr) : loop_(loop) {}

    void OnGetCurrentConnectionInfo() override { record("OnGetCurrentConnectionInfo"); }
    void OnNext() override { record("OnNext"); }
    void OnPause() override { record("OnPause"); }
    void OnPlay() override { record("OnPlay"); }
    void OnPrevious() override { record("OnPrevious"); }
    void OnSeek(std::int64_t ms) override { record("OnSeek " + std::to_string(ms)); }
    void OnStop() override { record("OnStop"); }
    void OnSetAVTransportURI(const std::string& uri) override { record("OnSetAVTransportURI " + uri); }
    void OnSetPlayMode() override { record("OnSetPlayMode"); }
    void OnSetMute(bool mute) override { record(std::string("OnSetMute ") + (mute ? "YES" : "NO")); }
    // Two fixed decimals make the text predictable: 0.5 is recorded as "OnSetVolume 0.50".
    void OnSetVolume(float volume) override {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", volume);
        record(std::string("OnSetVolume ") + text);
    }
    void OnSetVolumeDB() override { record("OnSetVolumeDB"); }
    void OnGetVolumeDBRange() override { record("OnGetVolumeDBRange"); }
    void OnOpenPhoto(const lv::Dictionary& item) override { record("OnOpenPhoto " + describe(item)); }
    void OnOpenVideo(const lv::Dictionary& item) override { record("OnOpenVideo " + describe(item)); }
    void OnOpenMusic(const lv::Dictionary& item) override { record("OnOpenMusic " + describe(item)); }

    // Swapping under the lock hands over the calls in the order they were recorded and leaves the
    // list empty, so no call is lost or returned twice.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        out.swap(calls_);
        return out;
    }
    // Calls that came on another thread than the expected loop's.
    int offLoop() const { return offLoop_; }

    // "key=value" pairs in key order.
    static std::string describe(const lv::Dictionary& item) {
        // Two entries a=1 and b=2 give "a=1 b=2". An empty dictionary gives an empty string, so
        // its recorded line ends in the blank after the method name.
        std::string out;
        for (const auto& [key, value] : item) {
            if (!out.empty()) out += " ";
            out += key + "=" + value.asString();
        }
        return out;
    }

private:
    void record(std::string call) {
        // A call on the wrong thread is counted and still recorded, so a test can check the
        // sequence and the thread separately.
        if (loop_ && !loop_->isCurrentThread()) ++offLoop_;
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(std::move(call));
    }

    lv::RunLoop* loop_;
    std::mutex mutex_;
    std::vector<std::string> calls_;
    int offLoop_ = 0;
};

// A DIDL-Lite document with one object of class `cls`; `extra` goes inside it.
inline std::string Didl(const std::string& cls, const std::string& title, const std::string& extra = "",
                        bool container = false) {
    // The title, class and `extra` go in as they are, without escaping, so a caller has to pass
    // text that is already valid XML; an ampersand in a title must come escaped.
    std::string element = container ? "container" : "item";
    return "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
           "<" + element + " id=\"1\" parentID=\"0\" restricted=\"1\"><dc:title>" + title +
           "</dc:title><upnp:class>" + cls + "</upnp:class>" + extra + "</" + element + "></DIDL-Lite>";
}

// Well-formed DIDL-Lite without any object, for the case where metadata is present but describes
// nothing.
inline std::string EmptyDidl() {
    return "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
           "</DIDL-Lite>";
}

} // namespace renderertest
