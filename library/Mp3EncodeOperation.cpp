/*
 * Runs one encoding pass from raw samples to a closed file. main() settles the file name first,
 * opens the file and creates the encoder, then takes buffers one at a time from the front of the
 * shared list, so the MP3 keeps the order of capture. The list's lock is held just for the take,
 * which keeps the capture side from waiting on encoding or disk writes. A stop request ends the
 * loop once the list is empty, after which the encoder's remainder is flushed.
 */
#include "library/Mp3EncodeOperation.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>

#include "library/LameEncoder.h"
#include "platform/foundation/Log.h"
#include "shell/LVDataCenter.h"

namespace lv {
namespace {
constexpr const char* kTag = "Mp3Encode";
// Guards gDateSource, which is set from outside while main() may read it on a queue thread.
std::mutex gDateMutex;
std::function<Date()> gDateSource;
} // namespace

Mp3EncodeOperation::Mp3EncodeOperation(std::shared_ptr<Mp3BufferList> recordQueue, std::string currentMp3File)
    : recordQueue_(std::move(recordQueue)), currentMp3File_(std::move(currentMp3File)) {}

void Mp3EncodeOperation::setDateSource(std::function<Date()> source) {
    std::lock_guard<std::mutex> lock(gDateMutex);
    gDateSource = std::move(source);
}

std::string Mp3EncodeOperation::recordingFileFor(Date date) {
    // Rounds down also before 1970: -0.5 becomes -1, where a plain cast would give 0.
    std::time_t t = std::time_t(std::floor(date.timeIntervalSince1970()));
    std::tm tm{};
    localtime_r(&t, &tm);
    char name[64];
    std::strftime(name, sizeof name, "%Y-%m-%d %H:%M:%S", &tm);
    char file[96];
    std::snprintf(file, sizeof file, "%s.mp3", name);
    return LVDataCenter::recordPath() + "/" + file;
}

std::string Mp3EncodeOperation::currentMp3File() const {
    std::lock_guard<std::mutex> lock(fileMutex_);
    return currentMp3File_;
}

void Mp3EncodeOperation::main() {
    std::string path = currentMp3File();
    if (path.empty()) {
        Date now;
        {
            // The source runs under this lock, so it must not call setDateSource itself.
            std::lock_guard<std::mutex> lock(gDateMutex);
            now = gDateSource ? gDateSource() : Date::now();
        }
        path = recordingFileFor(now);
        std::lock_guard<std::mutex> lock(fileMutex_);
        currentMp3File_ = path;
    }
    // Created when missing, then appended to.
    FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) {
        Log::warning(kTag, "cannot write %s", path.c_str());
        return;
    }
    LameEncoder::Settings settings;
    settings.channels = 1;
    settings.inSampleRate = 16000;
    settings.bitRate = 128;
    settings.mode = 1;
    settings.quality = 2;
    std::optional<LameEncoder> lame = LameEncoder::create(settings);
    bool ok = lame.has_value();
    std::vector<std::uint8_t> mp3;
    while (ok) {
        std::optional<std::vector<std::uint8_t>> buffer;
        {
            std::lock_guard<std::mutex> lock(recordQueue_->mutex);
            if (!recordQueue_->buffers.empty()) {
                buffer = std::move(recordQueue_->buffers.front());
                recordQueue_->buffers.pop_front();
            }
        }
        if (!buffer) {
            // Looked at only when nothing is queued, so buffers captured before the stop are still
            // encoded.
            if (setToStopped_.load()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const auto* samples = reinterpret_cast<const std::int16_t*>(buffer->data());
        // Two bytes make one sample: a 1600-byte buffer gives 800.
        const int count = int(buffer->size() / 2);
        mp3.clear();
        // With one channel the same samples serve as left and right.
        int n = lame->encode(samples, samples, count, mp3);
        if (n < 0 || (n > 0 && std::fwrite(mp3.data(), 1, mp3.size(), file) != mp3.size())) {
            Log::warning(kTag, "recording into %s failed", path.c_str());
            ok = false;
        }
    }
    if (lame) {
        mp3.clear();
        // LAME holds back samples until a frame is full; without the flush the end of the
        // recording would be missing.
        if (lame->flush(mp3) > 0) std::fwrite(mp3.data(), 1, mp3.size(), file);
        lame.reset();
    }
    std::fclose(file);
}

} // namespace lv
