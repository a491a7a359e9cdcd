/*
 * Carries what GStreamer produces on its streaming threads over to the main thread. Samples from
 * an appsink become bitmaps, the newest replaces the one in the slot, and a posted task tells the
 * observer; bus messages are posted to the main run loop in the same way. Both kinds of task hold
 * a weak pointer to a token their object owns, so one that runs after the object is gone does
 * nothing. The remaining functions start the library, build bins from text and convert between
 * paths and URIs.
 */
#include "platform/media/GstSupport.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <cstdlib>
#include <mutex>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace lv::gst {

bool ensureInitialized() {
    static std::once_flag once;
    static bool ok = false;
    // Concurrent first callers wait here for the one set-up; a failure is remembered and not tried
    // again.
    std::call_once(once, [] {
        GError* error = nullptr;
        ok = gst_init_check(nullptr, nullptr, &error);
        if (!ok) {
            Log::error("gstreamer", "cannot start: %s", error ? error->message : "unknown error");
            if (error) g_error_free(error);
        }
    });
    return ok;
}

void ElementRef::reset() {
    if (e_) gst_object_unref(e_);
    e_ = nullptr;
}

GstElement* binFromDescription(const std::string& description, const char* what) {
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    // The parser can return a bin and an error together; that counts as failure too, so the
    // partial bin is released.
    if (error) {
        Log::error("gstreamer", "%s \"%s\" does not parse: %s", what, description.c_str(), error->message);
        g_error_free(error);
        if (bin) gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

GstElement* audioSinkFromEnvironment() {
    const char* env = std::getenv("LUMIVO_AUDIO_SINK");
    if (!env || !*env) return nullptr;
    return binFromDescription(env, "LUMIVO_AUDIO_SINK");
}

std::string uriFor(const std::string& urlOrPath) {
    if (gst_uri_is_valid(urlOrPath.c_str())) return urlOrPath;
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(urlOrPath.c_str(), &error);
    if (!uri) {
        if (error) g_error_free(error);
        return urlOrPath;
    }
    std::string out = uri;
    g_free(uri);
    return out;
}

std::string pathFor(const std::string& url) {
    if (!gst_uri_is_valid(url.c_str())) return url;
    if (url.rfind("file:", 0) != 0) return {};
    gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    std::string out = path ? path : "";
    g_free(path);
    return out;
}

FrameSlot::FrameSlot() : alive_(std::make_shared<int>(0)) {}
FrameSlot::~FrameSlot() = default;

GstElement* FrameSlot::makeSink(bool sync) {
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (sink) attach(sink, sync);
    return sink;
}

void FrameSlot::attach(GstElement* sink, bool sync) {
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr);
    // With two buffers and dropping on, a slow reader loses old frames instead of stalling the
    // pipeline. Without emit-signals the handlers below would not be called.
    g_object_set(sink, "caps", caps, "sync", gboolean(sync), "max-buffers", 2u, "drop", TRUE, "emit-signals", TRUE,
                 nullptr);
    gst_caps_unref(caps);
    // The handlers get a plain pointer to this slot, so it must outlive the sink's streaming.
    g_signal_connect(sink, "new-sample", G_CALLBACK(&FrameSlot::onSample), this);
    g_signal_connect(sink, "new-preroll", G_CALLBACK(&FrameSlot::onPreroll), this);
}

// The preroll frame is shown at once, so a paused player is not black.
GstFlowReturn FrameSlot::onPreroll(GstElement* sink, gpointer self) {
    static_cast<FrameSlot*>(self)->storeSample(gst_app_sink_pull_preroll(GST_APP_SINK(sink)));
    return GST_FLOW_OK;
}

GstFlowReturn FrameSlot::onSample(GstElement* sink, gpointer self) {
    static_cast<FrameSlot*>(self)->storeSample(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
    return GST_FLOW_OK;
}

void FrameSlot::storeSample(GstSample* sample) {
    if (!sample) return;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    GstMapInfo map;
    // The map comes last in the chain, so the unmap below runs just when it succeeded.
    if (caps && buffer && gst_video_info_from_caps(&info, caps) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // Rows may be padded, so the stride is passed along: 101 RGBA pixels take 404 bytes, but a
        // row may span more.
        auto bitmap = Bitmap::fromRGBA(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                                       std::size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)));
        gst_buffer_unmap(buffer, &map);
        if (bitmap) store(std::make_shared<const Bitmap>(std::move(*bitmap)));
    }
    gst_sample_unref(sample);
}

void FrameSlot::store(std::shared_ptr<const Bitmap> frame) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        latest_ = std::move(frame);
    }
    count_.fetch_add(1);
    // Three frames arriving before the main loop turns raise the count by three but post one
    // report.
    if (reportPending_.exchange(true)) return;
    std::weak_ptr<int> alive = alive_;
    RunLoop::main().post([this, alive] {
        if (!alive.lock()) return;
        // Cleared before the observer runs, so a frame arriving meanwhile posts a new report.
        reportPending_.store(false);
        if (observer_) {
            // Called through a copy, because an observer may call setObserver and so replace the
            // function that is running.
            auto observer = observer_;
            observer();
        }
    });
}

std::shared_ptr<const Bitmap> FrameSlot::latest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

void FrameSlot::setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

// The count stays as it is and a queued report still runs, so an observer can find latest() null.
void FrameSlot::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    latest_.reset();
}

BusWatch::BusWatch(GstElement* pipeline, Handler handler)
    : bus_(gst_element_get_bus(pipeline)), handler_(std::move(handler)), alive_(std::make_shared<int>(0)) {
    if (bus_) gst_bus_set_sync_handler(bus_, &BusWatch::onMessage, this, nullptr);
}

BusWatch::~BusWatch() {
    if (!bus_) return;
    // The handler has a plain pointer to this watch, so it must come off the bus before the watch
    // goes.
    gst_bus_set_sync_handler(bus_, nullptr, nullptr, nullptr);
    gst_object_unref(bus_);
}

GstBusSyncReply BusWatch::onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<BusWatch*>(data);
    std::shared_ptr<GstMessage> held(gst_message_ref(message), [](GstMessage* m) { gst_message_unref(m); });
    std::weak_ptr<int> alive = self->alive_;
    std::uint64_t generation = self->generation_.load();
    RunLoop::main().post([self, alive, generation, held] {
        // A message posted under generation 3 is dropped here once bumpGeneration has made it 4.
        if (!alive.lock() || generation != self->generation_.load()) return;
        self->handler_(held.get());
    });
    return GST_BUS_DROP;
}

} // namespace lv::gst
