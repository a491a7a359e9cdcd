/*
 * Plays a local sound through a playbin that is created on the first prepare and kept for later
 * plays. Preparing loads the file and waits for it to preroll; play then only switches the state.
 * Near the end of each pass a streaming thread queues the same file again while loops remain,
 * which is why the loop counters are atomic. End, error and stop all clear the prepared flag, so
 * the next play loads the file afresh.
 */
#include "platform/media/AVAudioPlayer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/media/GstPlaybin.h"

namespace lv {
namespace {

constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";
constexpr long kFileNotFound = 2003334207;  // the platform's 'wht?' status for an unreadable file

} // namespace

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::audioPlayerWithContentsOfURL(const std::string& url, NSError* error) {
    std::string path = gst::pathFor(url);
    AVAsset asset = path.empty() ? AVAsset() : AVAsset::assetWithURL(path);
    if (path.empty() || !asset.isReadable() || asset.tracksWithMediaType(AVMediaTypeAudio).empty()) {
        if (error) *error = NSError{kOSStatusErrorDomain, kFileNotFound, "The sound file cannot be read: " + url};
        return nullptr;
    }
    auto player = std::make_shared<AVAudioPlayer>(gst::uriFor(path));
    // A first value from the asset; preparing replaces it when the pipeline knows a length of its
    // own.
    player->duration_ = std::max(0.0, asset.duration().seconds());
    return player;
}

AVAudioPlayer::AVAudioPlayer(std::string uri) : uri_(std::move(uri)), alive_(std::make_shared<int>(0)) {}

AVAudioPlayer::~AVAudioPlayer() {
    // Stop the streaming threads while the loop hand-over can still reach the playbin.
    if (playbin_) playbin_->setState(GST_STATE_NULL);
    playbin_.reset();
}

bool AVAudioPlayer::prepareToPlay() {
    // A paused sound is still prepared, so play resumes where it stopped instead of loading again.
    if (prepared_) return true;
    if (!playbin_) {
        GstPlaybin::Options options;
        options.aboutToFinish = [this] { onAboutToFinish(); };
        std::weak_ptr<int> alive = alive_;
        playbin_ = std::make_unique<GstPlaybin>(options, [this, alive](GstMessage* m) {
            // Messages are handled only while the player's token lives; one that arrives later
            // must not touch the destroyed player.
            if (alive.lock()) onMessage(m);
        });
    }
    if (!playbin_->isValid()) return false;
    playbin_->load(uri_);
    playbin_->setVolume(volume_);
    // A local sound prerolls in a moment; waiting keeps play's answer true to what happens.
    GstState state = GST_STATE_NULL;
    // The state change may finish in the background, hence the wait of up to two seconds. Only a
    // reported failure counts: a file still prerolling when the time is up is taken as prepared.
    if (playbin_->setState(GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(playbin_->element(), &state, nullptr, 2 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
        release();
        return false;
    }
    if (CMTime d = playbin_->duration(); CMTIME_IS_NUMERIC(d)) duration_ = d.seconds();
    prepared_ = true;
    return true;
}

bool AVAudioPlayer::play() {
    if (playing_) return true;
    if (!prepareToPlay()) return false;
    // Every start from pause or stop grants the full number of repeats again.
    loopsLeft_.store(loops_);
    if (playbin_->setState(GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        release();
        return false;
    }
    playing_ = true;
    return true;
}

// A pipeline that refused to start goes back to READY, so nothing half-started
// stays behind and the next play prepares from the start.
void AVAudioPlayer::release() {
    prepared_ = false;
    playbin_->setState(GST_STATE_READY);
}

void AVAudioPlayer::pause() {
    if (!playing_) return;
    playbin_->setState(GST_STATE_PAUSED);
    playing_ = false;
}

void AVAudioPlayer::stop() {
    playing_ = false;
    prepared_ = false;
    completed_.store(0);
    if (playbin_) playbin_->load("");  // back to READY; pending messages are dropped
}

void AVAudioPlayer::setVolume(float volume) {
    // NaN passes through clamp unchanged, so it is turned into silence first.
    volume_ = std::isnan(volume) ? 0.f : std::clamp(volume, 0.f, 1.f);
    if (playbin_) playbin_->setVolume(volume_);
}

void AVAudioPlayer::setNumberOfLoops(int loops) {
    // Any negative count means without end. The running sound takes the new count at once, counted
    // from the present pass.
    loops_ = loops < 0 ? -1 : loops;
    loopsLeft_.store(loops_);
}

double AVAudioPlayer::currentTime() const {
    if (!playbin_ || !prepared_) return 0;
    CMTime t = playbin_->position();
    if (!CMTIME_IS_NUMERIC(t)) return 0;
    double s = t.seconds();
    // Folds the position into one pass: 12.5 seconds into a 5 second sound gives 2.5.
    return duration_ > 0 ? std::fmod(s, duration_) : s;
}

// Streaming thread: the same sound follows without a gap while loops remain.
void AVAudioPlayer::onAboutToFinish() {
    int left = loopsLeft_.load();
    while (left != 0) {
        int next = left < 0 ? left : left - 1;
        // The main thread may set a new count meanwhile. The exchange then fails, reloads `left`
        // and the loop decides again: 2 becomes 1, -1 stays, and 0 queues nothing, so the sound
        // ends.
        if (loopsLeft_.compare_exchange_weak(left, next)) {
            playbin_->setNextUri(uri_);
            completed_.fetch_add(1);
            return;
        }
    }
}

void AVAudioPlayer::onMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        // The sound has run out with no repeat queued. Back in READY and unprepared, it can be
        // played again from the start.
        playing_ = false;
        prepared_ = false;
        playbin_->setState(GST_STATE_READY);
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        Log::warning("audio", "%s: %s", uri_.c_str(), error ? error->message : "playback failed");
        if (error) g_error_free(error);
        playing_ = false;
        prepared_ = false;
        playbin_->setState(GST_STATE_READY);
        break;
    }
    default: break;
    }
}

} // namespace lv
