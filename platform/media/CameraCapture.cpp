/*
 * Runs a GStreamer pipeline that splits the camera's picture into a live preview and, while
 * recording, an MP4 branch with sound. The branches are fixed when build() makes the pipeline, so
 * starting and ending a recording each replace it whole. stopRecording() has a helper thread send
 * the end of stream; its arrival on the bus, an error or a time-out then leads to
 * finishRecording(), which restores the preview and reports the result. Bus messages act through
 * steps posted to the main run loop, guarded by alive_.
 */
#include "platform/media/CameraCapture.h"

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

namespace lv {
namespace {

const char* environment(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The video sources the device monitor sees, in its order (references owned by the caller).
std::vector<GstDevice*> videoSources() {
    std::vector<GstDevice*> out;
    if (!gst::ensureInitialized()) return out;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        for (GList* d = devices; d; d = d->next) out.push_back(GST_DEVICE(d->data));
        g_list_free(devices);  // the references move to `out`
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return out;
}

void release(std::vector<GstDevice*>& devices) {
    for (GstDevice* d : devices) gst_object_unref(d);
    devices.clear();
}

GstElement* makeSource(CameraCapture::Device device) {
    // A description may end in caps ("videotestsrc ! video/x-raw,width=640"), which
    // only parse with an element after them.
    if (const char* desc = environment("LUMIVO_CAMERA_PIPELINE"))
        return gst::binFromDescription(std::string(desc) + " ! identity", "LUMIVO_CAMERA_PIPELINE");
    auto devices = videoSources();
    GstElement* source = nullptr;
    if (!devices.empty()) {
        // Takes the second device to be the front camera: with two devices Front picks index 1 and
        // the other choice 0, while with one device both pick 0.
        std::size_t index = device == CameraCapture::Device::Front && devices.size() > 1 ? 1 : 0;
        source = gst_device_create_element(devices[index], nullptr);
    }
    release(devices);
    return source;
}

// Returns the first encoder installed, in order of preference, or null. The lookup returns a
// reference that has to be given back; the name is a literal and stays valid.
const char* aacEncoder() {
    for (const char* name : {"avenc_aac", "voaacenc", "fdkaacenc"})
        if (GstElementFactory* f = gst_element_factory_find(name)) {
            gst_object_unref(f);
            return name;
        }
    return nullptr;
}

} // namespace

bool CameraCapture::isAvailable() {
    // With a pipeline description set, no device is looked for; a description that does not parse
    // shows only in build().
    if (environment("LUMIVO_CAMERA_PIPELINE")) return gst::ensureInitialized();
    auto devices = videoSources();
    bool any = !devices.empty();
    release(devices);
    return any;
}

bool CameraCapture::isDeviceAvailable(Device device) {
    (void)device;  // either camera falls back to the one there is
    return isAvailable();
}

CameraCapture::CameraCapture(Settings settings) : settings_(settings), alive_(std::make_shared<int>(0)) {}

CameraCapture::~CameraCapture() {
    // The recording time-out holds a bare pointer to this object, so it must be cancelled before
    // the object goes. Steps posted by onMessage() check alive_ instead.
    RunLoop::main().cancelTarget(this);
    stop();
}

bool CameraCapture::startPreview() { return build(""); }

void CameraCapture::stop() {
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    // ender_ has to be joined before it is assigned again or destroyed, since a std::thread still
    // joinable then ends the process. Its wait for the pipeline is limited to five seconds.
    if (ender_.joinable()) ender_.join();
    watch_.reset();
    pipeline_.reset();
    recording_ = stopping_ = false;
}

bool CameraCapture::build(const std::string& recordPath) {
    stop();
    if (!gst::ensureInitialized()) return false;
    GstElement* source = makeSource(settings_.device);
    if (!source) {
        Log::warning("camera", "no video source");
        return false;
    }
    // The names size, preview and file are looked up further down. The preview queue holds two
    // frames and drops the oldest when full, so a slow preview does not hold up the tee and with
    // it the recording.
    std::string desc = "videoconvert ! videoscale ! capsfilter name=size ! tee name=t "
                       "t. ! queue leaky=downstream max-size-buffers=2 ! videoconvert ! appsink name=preview";
    if (!recordPath.empty()) {
        const char* aac = aacEncoder();
        if (!aac) {
            Log::error("camera", "no AAC encoder");
            gst_object_unref(source);
            return false;
        }
        const char* audio = environment("LUMIVO_CAMERA_AUDIO_PIPELINE");
        // Without zerolatency the encoder holds frames back to look ahead, which delays the
        // picture against the sound at the muxer.
        desc += std::string(" t. ! queue ! videoconvert ! x264enc tune=zerolatency speed-preset=ultrafast ! "
                            "video/x-h264,profile=high ! h264parse ! mp4mux name=mux ! filesink name=file ") +
                (audio ? audio : "autoaudiosrc") + " ! audioconvert ! audioresample ! " + aac +
                " ! aacparse ! queue ! mux.";
    }
    GstElement* tail = gst::binFromDescription(desc, "camera pipeline");
    if (!tail) {
        gst_object_unref(source);
        return false;
    }
    GstElement* pipeline = gst_pipeline_new("camera");
    // A new pipeline comes with a floating reference; sinking it makes it one that is owned here.
    pipeline_ = gst::ElementRef(GST_ELEMENT(gst_object_ref_sink(pipeline)));
    // The bin takes over source and tail, so from here on a failure drops only the pipeline, where
    // the earlier exits had to release the source themselves.
    gst_bin_add_many(GST_BIN(pipeline), source, tail, nullptr);
    if (!gst_element_link(source, tail)) {
        Log::error("camera", "the source does not link");
        pipeline_.reset();
        return false;
    }
    if (GstElement* size = gst_bin_get_by_name(GST_BIN(tail), "size")) {
        // Unless both sizes are positive the filter stays open and the source's own size passes
        // through.
        if (settings_.width > 0 && settings_.height > 0) {
            GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, settings_.width, "height",
                                                G_TYPE_INT, settings_.height, nullptr);
            g_object_set(size, "caps", caps, nullptr);
            gst_caps_unref(caps);
        }
        gst_object_unref(size);
    }
    if (GstElement* preview = gst_bin_get_by_name(GST_BIN(tail), "preview")) {
        frames_.attach(preview, false);
        gst_object_unref(preview);
    }
    // Found only in a recording pipeline; a preview build has no such element.
    if (GstElement* file = gst_bin_get_by_name(GST_BIN(tail), "file")) {
        g_object_set(file, "location", recordPath.c_str(), nullptr);
        gst_object_unref(file);
    }
    watch_ = std::make_unique<gst::BusWatch>(pipeline, [this](GstMessage* m) { onMessage(m); });
    // Catches a start that fails at once. A source that fails later reports an error on the bus,
    // which onMessage() handles.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        Log::warning("camera", "the source does not start");
        stop();
        return false;
    }
    // Set last, because the stop() at the top clears the flag and a failed build must leave it
    // false.
    recording_ = !recordPath.empty();
    if (recording_) recordPath_ = recordPath;
    return true;
}

UIImage CameraCapture::takePicture() const {
    auto frame = frames_.latest();
    return frame ? UIImage::imageWithCGImage(frame) : UIImage();
}

bool CameraCapture::startRecording(const std::string& path) {
    std::error_code ec;
    // An older file at this path could otherwise pass the size check in finishRecording() though
    // nothing new was written.
    std::filesystem::remove(path, ec);
    return build(path);
}

void CameraCapture::stopRecording(std::function<void(bool ok)> done) {
    // Also refuses a second call while the first is still finishing; that caller gets false, and
    // the first keeps its own callback.
    if (!recording_ || stopping_) {
        if (done) RunLoop::main().post([done] { done(false); });
        return;
    }
    stopping_ = true;
    done_ = std::move(done);
    // The end travels from the sources to the muxer, which then writes its index.
    // It may only be sent once the pipeline plays: sending an event holds the
    // pipeline's state lock, and a live source still waiting for its sinks to
    // preroll would then wait for a start that needs that same lock. So a
    // thread of its own waits (bounded) for the start and sends the end; if the
    // start never comes, the time-out below ends the recording as failed.
    if (ender_.joinable()) ender_.join();
    GstElement* pipeline = GST_ELEMENT(gst_object_ref(pipeline_.get()));
    ender_ = std::thread([pipeline] {
        GstState state = GST_STATE_VOID_PENDING;
        GstState pending = GST_STATE_VOID_PENDING;
        GstStateChangeReturn ret = gst_element_get_state(pipeline, &state, &pending, 5 * GST_SECOND);
        // A live source reports NO_PREROLL where others report SUCCESS, so both count as started.
        bool started = ret == GST_STATE_CHANGE_SUCCESS || ret == GST_STATE_CHANGE_NO_PREROLL;
        if (started && state == GST_STATE_PLAYING) gst_element_send_event(pipeline, gst_event_new_eos());
        gst_object_unref(pipeline);
    });
    // Registered under this object, so that finishRecording() and the destructor can cancel it.
    // Ten seconds leave time for the helper's five-second wait and for the muxer to finish.
    RunLoop::main().schedule(seconds(10), [this] {
        if (stopping_) finishRecording(false);
    }, this);
}

void CameraCapture::onMessage(GstMessage* message) {
    // The pipeline (and this bus watch) is rebuilt or dropped from here:
    // leave the watch's call first.
    std::weak_ptr<int> alive = alive_;
    auto later = [alive](std::function<void()> step) {
        RunLoop::main().post([alive, step = std::move(step)] {
            if (alive.lock()) step();
        });
    };
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        // An end of stream that nobody asked for is ignored.
        if (stopping_) later([this] { finishRecording(true); });
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        Log::warning("camera", "%s", error ? error->message : "capture failed");
        if (error) g_error_free(error);
        if (stopping_) later([this] { finishRecording(false); });
        else later([this] { stop(); });
        break;
    }
    default: break;
    }
}

void CameraCapture::finishRecording(bool ok) {
    // The end, an error and the time-out can all lead here for one recording; the first clears
    // stopping_ through build(), and the others return.
    if (!stopping_) return;
    RunLoop::main().cancelTarget(this);
    std::string path = recordPath_;
    // Taken out before the call, so that a callback which starts and stops another recording can
    // store its own.
    auto done = std::exchange(done_, nullptr);
    // Rebuilding first takes the old pipeline down to NULL, which closes the file before its size
    // is read.
    build("");  // the live picture goes on without the recording branch
    std::error_code ec;
    // On failure file_size returns the largest value, which is above 0, so the error code must be
    // tested too.
    ok = ok && std::filesystem::file_size(path, ec) > 0 && !ec;
    if (done) done(ok);
}

} // namespace lv
