// The MP3 conversion of LVMusicHelper: a library song decoded to PCM with the
// asset reader, encoded with LAME and tagged with AudioCommon.
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "library/AudioCommon.h"
#include "library/LVMusicHelper.h"
#include "library/LameEncoder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/TemporaryFile.h"
#include "platform/media/AVAssetReader.h"

namespace lv {
namespace {

constexpr const char* kTag = "MusicHelper";
// 44100 frames of 4 bytes, so 176,400 bytes for a second of sound. It has to match the reader's
// output settings in convertMusic, because progress is the PCM bytes read divided by the song's
// length times this rate.
constexpr double kBytesPerSecond = 44100.0 * 4;  // 16-bit stereo at 44.1 kHz

NSError appError(const char* text) { return NSError{Bundle::mainBundle().bundleIdentifier(), 0, text}; }

struct FileClose {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

std::optional<std::string> nonEmpty(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

} // namespace

// Every return path calls the completion handler once, through `complete`. Once encoding has
// begun, failures and a stop only set flags, and one check after the file is closed turns them
// into the error.
void LVMusicHelper::convertMusic(const MPMediaItem& item, const ConvertProgressHandler& progressHandler,
                                 const ConvertCompletionHandler& completionHandler) {
    auto complete = [&](const std::optional<NSError>& error) {
        if (completionHandler) completionHandler(error);
    };
    const std::string path = item ? convertedMP3Path(item) : std::string();
    // Tested before the asset path, so a song already converted succeeds even when its source has
    // no path.
    if (!path.empty() && isMusicConvertedInCache(item)) {
        if (progressHandler) progressHandler(1.0);
        complete(std::nullopt);
        return;
    }
    if (!item || item.assetPath().empty()) {
        complete(NSError{"Lumivo", -1, "Failed to init music asset!"});
        return;
    }
    AVAsset asset = AVAsset::assetWithURL(item.assetPath());
    NSError readerError;
    std::unique_ptr<AVAssetReader> reader = AVAssetReader::assetReaderWithAsset(asset, &readerError);
    if (!reader) {
        Log::warning(kTag, "could not create asset reader (%ld)\n", readerError.code);
        complete(readerError);
        return;
    }
    // The first track with an AAC or MP3 format is taken; a song holding only other formats, such
    // as Apple Lossless, ends with an error below.
    const AVAssetTrack* chosen = nullptr;
    for (const auto& track : asset.tracks()) {
        for (const auto& f : track.formatDescriptions)
            if (f.mediaType == kCMMediaType_Audio &&
                (f.mediaSubType == kAudioFormatMPEG4AAC || f.mediaSubType == kAudioFormatMPEGLayer3)) {
                chosen = &track;
                break;
            }
        if (chosen) break;
    }
    if (!chosen) {
        Log::warning(kTag, "could not start reading asset");
        complete(appError("Failed to read music track or format!"));
        return;
    }
    AVAssetReaderOutputSettings settings;  // 'lpcm', 44100 Hz, 16 bits, interleaved, integer, little-endian
    reader->addOutput(*chosen, settings);
    if (!reader->startReading()) {
        Log::warning(kTag, "could not start reading asset");
        complete(appError("Failed to start reading!"));
        return;
    }
    // Used for progress alone: the library's duration comes first, the reader's when that is zero.
    double duration = item.playbackDuration() > 0 ? item.playbackDuration() : reader->duration();
    std::optional<LameEncoder> lame = LameEncoder::create(LameEncoder::Settings{});
    TemporaryFile temp(path);
    std::unique_ptr<FILE, FileClose> out(temp.valid() ? std::fopen(temp.path().c_str(), "wb") : nullptr);
    // With no encoder or no output file the loop is skipped and the check near the end reports the
    // failure.
    bool failed = !lame || !out;
    if (failed) Log::warning(kTag, "cannot encode into %s", path.c_str());

    std::vector<std::uint8_t> mp3;
    long mp3Length = 0;
    std::uint64_t pcmBytes = 0;
    bool cancelled = false;
    while (!failed && reader->status() == AVAssetReaderStatus::Reading) {
        std::optional<CMSampleBuffer> buffer = reader->copyNextSampleBuffer();
        // No buffer is not an error here; the loop condition looks at the status again and ends
        // the loop once the reader is no longer reading.
        if (!buffer) continue;
        mp3.clear();
        // Two channels of two bytes make 4 bytes a frame: a buffer of 8192 bytes gives 2048
        // frames.
        const int frames = int(buffer->data.size() / 4);
        int n = lame->encodeInterleaved(reinterpret_cast<const std::int16_t*>(buffer->data.data()), frames, mp3);
        if (n < 0) {
            Log::warning(kTag, "LAME could not encode (%d)", n);
            failed = true;
            break;
        }
        // LAME holds samples back until it can fill a frame, so an empty result is normal and
        // writes nothing.
        if (!mp3.empty() && std::fwrite(mp3.data(), 1, mp3.size(), out.get()) != mp3.size()) {
            failed = true;
            break;
        }
        mp3Length += long(mp3.size());
        pcmBytes += buffer->data.size();
        // For a song of 200 seconds the divisor is 35,280,000 bytes, so 8,820,000 bytes read give
        // 0.25. The value may pass 1 when the stated duration is too short, and stays 0 when it is
        // unknown.
        double progress = duration > 0 ? double(pcmBytes) / (duration * kBytesPerSecond) : 0;
        Log::debug(kTag, "MP3 encoded: %ld, %.2f%%", mp3Length, progress * 100);
        if (progressHandler && progressHandler(progress)) {
            Log::info(kTag, "MP3 encoding cancelled!");
            cancelled = true;
            reader->cancelReading();
            break;
        }
    }
    if (lame) {
        mp3.clear();
        int n = lame->flush(mp3);
        if (n < 0) failed = true;
        else if (out && !mp3.empty() && std::fwrite(mp3.data(), 1, mp3.size(), out.get()) != mp3.size()) failed = true;
        mp3Length += long(mp3.size());
        // LAME's info frame takes the first frame's place, so players know
        // the exact length and the encoder's delay and padding to trim.
        mp3.clear();
        if (!failed && out && lame->lametagFrame(mp3) > 0 &&
            (std::fseek(out.get(), 0, SEEK_SET) != 0 || std::fwrite(mp3.data(), 1, mp3.size(), out.get()) != mp3.size()))
            failed = true;
        Log::info(kTag, "MP3 encode done: %ld", mp3Length);
        lame.reset();  // lame_close
    }
    // Buffered bytes may fail to reach the file only now, so flush and close are both checked.
    // release() hands the pointer to fclose, which keeps the deleter from closing it again.
    bool written = out && std::fflush(out.get()) == 0 && !std::ferror(out.get());
    if (out && std::fclose(out.release()) != 0) written = false;
    // The loop also ends when the reader fails, so only Completed counts as success. A stop by the
    // progress handler gets this same error.
    if (failed || cancelled || !written || reader->status() != AVAssetReaderStatus::Completed) {
        complete(appError("Failed to complete reading!"));
        return;
    }
    // Tagged before it gets its name, so a reader never sees it half done.
    UIImage art;
    if (auto artwork = item.artwork()) {
        auto b = artwork->bounds();
        art = artwork->imageWithSize(CGSize{double(b.width), double(b.height)});
    }
    AudioCommon::writeMP3TagsTo(temp.path(), nonEmpty(item.title()), nonEmpty(item.albumTitle()),
                                nonEmpty(item.artist()), art);
    if (!temp.commit()) {
        complete(appError("Failed to complete reading!"));
        return;
    }
    complete(std::nullopt);
}

} // namespace lv
