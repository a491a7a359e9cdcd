#pragma once
// GStreamer pieces the players and the camera share: one-time set-up, an
// owner for element references, the audio sink chosen by the environment,
// a frame slot fed by an RGBA appsink, and a bus watch that hands a
// pipeline's messages to the main run loop.
//
// Threads: the frame slot and the bus watch are fed on GStreamer's
// streaming threads and report on the main run loop; everything else is
// called from the main thread.
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/graphics/Bitmap.h"

namespace lv::gst {

// Initialises GStreamer once for the process; false when it cannot start.
bool ensureInitialized();

// Owns one reference to a GStreamer object.
class ElementRef {
public:
    ElementRef() = default;
    explicit ElementRef(GstElement* e) : e_(e) {}  // takes over a reference (sinks a floating one)
    ~ElementRef() { reset(); }
    ElementRef(ElementRef&& o) noexcept : e_(o.e_) { o.e_ = nullptr; }
    ElementRef& operator=(ElementRef&& o) noexcept {
        if (this != &o) { reset(); e_ = o.e_; o.e_ = nullptr; }
        return *this;
    }
    ElementRef(const ElementRef&) = delete;
    ElementRef& operator=(const ElementRef&) = delete;
    GstElement* get() const { return e_; }
    explicit operator bool() const { return e_ != nullptr; }
    void reset();

private:
    GstElement* e_ = nullptr;
};

// A bin made from a launch description ("fakesink sync=true"), ghost pads
// added; null with the parser's message logged when it does not parse.
GstElement* binFromDescription(const std::string& description, const char* what);
// The sink named by LUMIVO_AUDIO_SINK, or null for GStreamer's default.
GstElement* audioSinkFromEnvironment();
// A file path becomes a file URI; anything with a scheme stays as it is.
std::string uriFor(const std::string& urlOrPath);
// The local path of a file URI or of a path; empty for other URLs.
std::string pathFor(const std::string& urlOrPath);

// The newest RGBA frame of an appsink, with a coalesced main-loop report.
class FrameSlot {
public:
    FrameSlot();
    ~FrameSlot();
    FrameSlot(const FrameSlot&) = delete;
    FrameSlot& operator=(const FrameSlot&) = delete;

    // An appsink taking RGBA frames into this slot; `sync` follows the clock.
    GstElement* makeSink(bool sync);
    // Configures an appsink made elsewhere (by a launch description) the same way.
    void attach(GstElement* appsink, bool sync);
    std::shared_ptr<const Bitmap> latest() const;
    std::uint64_t count() const { return count_.load(); }
    void setObserver(std::function<void()> observer);
    void clear();

private:
    static GstFlowReturn onSample(GstElement* sink, gpointer self);
    static GstFlowReturn onPreroll(GstElement* sink, gpointer self);
    void storeSample(GstSample* sample);  // takes the sample over
    void store(std::shared_ptr<const Bitmap> frame);

    mutable std::mutex mutex_;
    std::shared_ptr<const Bitmap> latest_;
    std::atomic<std::uint64_t> count_{0};
    std::atomic<bool> reportPending_{false};
    std::function<void()> observer_;  // main thread
    std::shared_ptr<int> alive_;
};

// Hands each message of a pipeline's bus to `handler` on the main run loop,
// unless the watch was destroyed (or bumped to a new generation) before the
// message got there. Messages of an older generation are dropped.
class BusWatch {
public:
    using Handler = std::function<void(GstMessage*)>;
    BusWatch(GstElement* pipeline, Handler handler);
    ~BusWatch();
    BusWatch(const BusWatch&) = delete;
    BusWatch& operator=(const BusWatch&) = delete;
    // Drops messages posted so far that have not been handled yet.
    void bumpGeneration() { generation_.fetch_add(1); }

private:
    static GstBusSyncReply onMessage(GstBus* bus, GstMessage* message, gpointer self);

    GstBus* bus_ = nullptr;
    Handler handler_;
    std::atomic<std::uint64_t> generation_{1};
    std::shared_ptr<int> alive_;
};

} // namespace lv::gst
