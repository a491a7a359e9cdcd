#pragma once
// One playbin: a URI, the audio sink the environment names, video frames
// into a frame slot (or no video at all), state changes, seeks, volume and
// position queries, its bus messages reported on the main run loop, and the
// gapless hook that hands the next URI before the current one runs out.
//
// Threads: main thread, except the about-to-finish hook, which runs on a
// streaming thread and may only call setNextUri.
//
// A hand-over runs on a streaming thread: the hook, then playbin's own
// switch to the next URI, which starts that URI's decoder. A stop (load, or
// a state change to READY or NULL) that overlapped it would leave that decoder
// running inside a stopped playbin, and its own hand-over would later block
// on the playbin lock that the next start holds while it resets that decoder.
// So a stop first refuses new hand-overs and waits (bounded) for the one under
// way to end.
#include <gst/gst.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/AVAsset.h"
#include "platform/media/GstSupport.h"

namespace lv {

class GstPlaybin {
public:
    struct Options {
        bool video = false;  // frames into `frames`; without it the video is not decoded
        gst::FrameSlot* frames = nullptr;
        std::function<void()> aboutToFinish;  // streaming thread
    };
    using MessageHandler = std::function<void(GstMessage*)>;  // main run loop

    GstPlaybin(Options options, MessageHandler handler);
    ~GstPlaybin();  // stops the pipeline and waits for its threads
    GstPlaybin(const GstPlaybin&) = delete;
    GstPlaybin& operator=(const GstPlaybin&) = delete;

    bool isValid() const { return bool(playbin_); }
    GstElement* element() const { return playbin_.get(); }
    // Stops what plays, forgets its pending messages and sets the new URI.
    void load(const std::string& uri);
    // For the about-to-finish hook: the URI that follows without a gap.
    void setNextUri(const std::string& uri);
    GstStateChangeReturn setState(GstState state);
    // Whether a message came from the playbin itself.
    bool isOwnMessage(GstMessage* message) const { return GST_MESSAGE_SRC(message) == GST_OBJECT(playbin_.get()); }

    // Invalid while nothing is known.
    CMTime position() const;
    CMTime duration() const;
    // A flushing, accurate seek; false when the pipeline refused it.
    bool seek(double seconds, double rate = 1.0);
    void setVolume(double volume);
    void setMuted(bool muted);

private:
    static void onAboutToFinish(GstElement*, gpointer self);
    static void onElementAdded(GstBin*, GstElement* element, gpointer self);
    static void onDrained(GstElement*, gpointer self);
    // Around a state change that stops the streaming threads.
    void closeHandOver();
    void openHandOver();
    GstStateChangeReturn stopTo(GstState state);

    Options options_;
    gst::ElementRef playbin_;
    std::unique_ptr<gst::BusWatch> watch_;
    gulong elementAddedId_ = 0;

    std::mutex handOverMutex_;
    std::condition_variable handOverEnded_;
    bool handOverOpen_ = true;
    int handOversUnderWay_ = 0;
    // Each URI decoder with the hook that sees playbin's switch end.
    std::vector<std::pair<GstElement*, gulong>> drainedHooks_;
};

} // namespace lv
