/*
 * Drives a GStreamer playbin through loading, state changes, seeks and queries, and keeps a stop
 * from overlapping a gapless switch. The stops made by load, setState and the destructor go
 * through stopTo, which closes a gate, waits for the count of switches under way to reach zero,
 * changes the state and opens the gate again. The count goes up in onAboutToFinish and down in
 * onDrained, both on streaming threads, so handOverMutex_ guards it together with the gate.
 */
#include "platform/media/GstPlaybin.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/foundation/Log.h"

namespace lv {
namespace {

// playbin's flags: video, audio, software volume.
constexpr unsigned kFlagVideo = 0x1, kFlagAudio = 0x2, kFlagSoftVolume = 0x10;

// Keeps whole microseconds: 1,500,000,999 ns becomes 1500000/1000000, that is 1.5 s, and the last
// 999 ns are cut off.
CMTime timeOfNanoseconds(gint64 ns) { return CMTimeMake(ns / 1000, 1000000); }

// A hand-over (building the next URI's decoder) takes milliseconds; far
// longer means a streaming thread is stuck, and the stop goes on regardless.
constexpr auto kHandOverWait = std::chrono::seconds(2);

bool isUriDecoder(GstElement* element) {
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory && std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "uridecodebin") == 0;
}

} // namespace

// When GStreamer or playbin is missing, playbin_ stays empty, and the public calls below do
// nothing or report failure.
GstPlaybin::GstPlaybin(Options options, MessageHandler handler) : options_(std::move(options)) {
    if (!gst::ensureInitialized()) return;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        Log::error("player", "GStreamer has no playbin");
        return;
    }
    // A new element's reference is floating; sinking it gives ElementRef a real one to release.
    playbin_ = gst::ElementRef(GST_ELEMENT(gst_object_ref_sink(playbin)));
    unsigned flags = kFlagAudio | kFlagSoftVolume;
    if (options_.video && options_.frames) {
        flags |= kFlagVideo;
        if (GstElement* sink = options_.frames->makeSink(true)) g_object_set(playbin, "video-sink", sink, nullptr);
    }
    g_object_set(playbin, "flags", flags, nullptr);
    if (GstElement* audio = gst::audioSinkFromEnvironment()) g_object_set(playbin, "audio-sink", audio, nullptr);
    if (options_.aboutToFinish) {
        g_signal_connect(playbin, "about-to-finish", G_CALLBACK(&GstPlaybin::onAboutToFinish), this);
        elementAddedId_ = g_signal_connect(playbin, "element-added", G_CALLBACK(&GstPlaybin::onElementAdded), this);
    }
    watch_ = std::make_unique<gst::BusWatch>(playbin, std::move(handler));
}

// The stop comes first because the streaming callbacks use this object, and the hooks below are
// walked without the lock.
GstPlaybin::~GstPlaybin() {
    if (!playbin_) return;
    stopTo(GST_STATE_NULL);
    if (elementAddedId_) g_signal_handler_disconnect(playbin_.get(), elementAddedId_);
    for (auto& [decoder, id] : drainedHooks_) {
        g_signal_handler_disconnect(decoder, id);
        gst_object_unref(decoder);
    }
    watch_.reset();
}

// Streaming thread.
void GstPlaybin::onAboutToFinish(GstElement*, gpointer self) {
    auto* me = static_cast<GstPlaybin*>(self);
    {
        // The gate test and the count share one lock, so a stop either turns this hand-over away
        // or sees it counted and waits for it.
        std::lock_guard<std::mutex> lock(me->handOverMutex_);
        if (!me->handOverOpen_) return;  // stopping: this item ends here
        // Only a hand-over whose end a drained hook will mark is waited for.
        if (!me->drainedHooks_.empty()) ++me->handOversUnderWay_;
    }
    // Runs with the lock released: held here, the mutex would block closeHandOver before its
    // bounded wait could even start.
    me->options_.aboutToFinish();
}

// Playbin adds each URI decoder it builds (or reuses); its "drained" handler
// switches to the next URI, and a hook run after it marks the hand-over done.
void GstPlaybin::onElementAdded(GstBin*, GstElement* element, gpointer self) {
    auto* me = static_cast<GstPlaybin*>(self);
    if (!isUriDecoder(element)) return;
    std::lock_guard<std::mutex> lock(me->handOverMutex_);
    // A reused decoder is added again; a second hook on it could lower the count twice for one
    // switch.
    for (auto& hook : me->drainedHooks_)
        if (hook.first == element) return;
    gulong id = g_signal_connect_after(element, "drained", G_CALLBACK(&GstPlaybin::onDrained), me);
    // The reference keeps the decoder's address from passing to a new element, which the check
    // above would then take for this one.
    me->drainedHooks_.emplace_back(GST_ELEMENT(gst_object_ref(element)), id);
}

// Streaming thread, after playbin has started the next URI (or found none).
void GstPlaybin::onDrained(GstElement*, gpointer self) {
    auto* me = static_cast<GstPlaybin*>(self);
    {
        std::lock_guard<std::mutex> lock(me->handOverMutex_);
        // Drained can also arrive for a hand-over that was refused or given up after the timeout,
        // so the count must not drop below zero.
        if (me->handOversUnderWay_ > 0) --me->handOversUnderWay_;
    }
    me->handOverEnded_.notify_all();
}

void GstPlaybin::closeHandOver() {
    std::unique_lock<std::mutex> lock(handOverMutex_);
    // Closed before the wait, since wait_for releases the mutex and a new hand-over could
    // otherwise raise the count meanwhile.
    handOverOpen_ = false;
    if (!handOverEnded_.wait_for(lock, kHandOverWait, [this] { return handOversUnderWay_ == 0; })) {
        Log::warning("player", "the switch to the next item did not end in time; stopping regardless");
        // A leftover count would make the next stop wait again for an end that may never come.
        handOversUnderWay_ = 0;
    }
}

void GstPlaybin::openHandOver() {
    std::lock_guard<std::mutex> lock(handOverMutex_);
    handOverOpen_ = true;
}

GstStateChangeReturn GstPlaybin::stopTo(GstState state) {
    closeHandOver();
    GstStateChangeReturn result = gst_element_set_state(playbin_.get(), state);
    openHandOver();  // the streaming threads have stopped: nothing is under way
    return result;
}

void GstPlaybin::load(const std::string& uri) {
    if (!playbin_) return;
    // The order matters: once the old item has stopped, the new generation drops its messages
    // still queued, and the cleared slot is not filled again by its frames.
    stopTo(GST_STATE_READY);
    watch_->bumpGeneration();
    if (options_.frames) options_.frames->clear();
    g_object_set(playbin_.get(), "uri", uri.c_str(), nullptr);
}

void GstPlaybin::setNextUri(const std::string& uri) {
    if (playbin_) g_object_set(playbin_.get(), "uri", uri.c_str(), nullptr);
}

GstStateChangeReturn GstPlaybin::setState(GstState state) {
    if (!playbin_) return GST_STATE_CHANGE_FAILURE;
    // States are ordered NULL, READY, PAUSED, PLAYING, so NULL and READY take the guarded path.
    if (state <= GST_STATE_READY) return stopTo(state);
    return gst_element_set_state(playbin_.get(), state);
}

CMTime GstPlaybin::position() const {
    gint64 ns = 0;
    if (!playbin_ || !gst_element_query_position(playbin_.get(), GST_FORMAT_TIME, &ns) || ns < 0) return kCMTimeInvalid;
    return timeOfNanoseconds(ns);
}

CMTime GstPlaybin::duration() const {
    gint64 ns = 0;
    if (!playbin_ || !gst_element_query_duration(playbin_.get(), GST_FORMAT_TIME, &ns) || ns < 0) return kCMTimeInvalid;
    return timeOfNanoseconds(ns);
}

bool GstPlaybin::seek(double seconds, double rate) {
    if (!playbin_) return false;
    // Negative times seek to the start; 2.5 s becomes 2,500,000,000 ns.
    gint64 ns = gint64(std::max(0.0, seconds) * GST_SECOND);
    auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    return gst_element_seek(playbin_.get(), rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, ns, GST_SEEK_TYPE_NONE,
                            GST_CLOCK_TIME_NONE);
}

void GstPlaybin::setVolume(double volume) {
    if (playbin_) g_object_set(playbin_.get(), "volume", std::clamp(volume, 0.0, 1.0), nullptr);
}

void GstPlaybin::setMuted(bool muted) {
    if (playbin_) g_object_set(playbin_.get(), "mute", gboolean(muted), nullptr);
}

} // namespace lv
