/*
 * Reads audio files through FFmpeg's libraries without decoding them: it describes the first audio
 * stream, collects or measures its compressed packets, and copies it into another container. Each
 * operation opens the file for itself and keeps nothing between calls. Reading packets and adding
 * up their sizes share one walk over the file, while the export leaves the work to copyStreams().
 */
#include "platform/media/MusicAsset.h"

#include "platform/media/LibavHandles.h"
#include "platform/media/StreamCopy.h"

#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace lv {
namespace {

std::string avError(int code) { return av::errorText(code); }

// Gives the index of the first audio stream, or -1 when there is none. Streams marked as attached
// pictures, the way FFmpeg presents cover art, are passed over.
int firstAudioStream(const AVFormatContext* ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
            !(ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    return -1;
}

AudioStreamDescription describe(const AVFormatContext* ctx, const AVCodecParameters* par) {
    AudioStreamDescription d;
    d.channels = par->ch_layout.nb_channels;
    d.sampleRate = par->sample_rate;
    // The container's own figure comes first. Where it gives none, FFmpeg's table by codec is
    // used: 16 for pcm_s16le, 0 for codecs without a fixed sample size such as AAC.
    d.bitsPerChannel = par->bits_per_coded_sample ? par->bits_per_coded_sample : av_get_bits_per_sample(par->codec_id);
    const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
    const char* name = desc ? desc->name : "";
    switch (par->codec_id) {
    case AV_CODEC_ID_AAC: d.formatID = kAudioFormatMPEG4AAC; break;
    case AV_CODEC_ID_ALAC: d.formatID = kAudioFormatAppleLossless; break;
    case AV_CODEC_ID_MP3: d.formatID = kAudioFormatMPEGLayer3; break;
    case AV_CODEC_ID_FLAC: d.formatID = kAudioFormatFLAC; break;
    case AV_CODEC_ID_VORBIS: d.formatID = kAudioFormatVorbis; break;
    case AV_CODEC_ID_OPUS: d.formatID = kAudioFormatOpus; break;
    default:
        // FFmpeg's names for plain PCM spell out the layout. "pcm_s16be" gives signed and
        // big-endian, "pcm_f32le" float, and "pcm_u8" neither flag. Names such as "pcm_mulaw"
        // share the prefix but do not hold linear samples, so they keep the default format.
        if (std::strncmp(name, "pcm_", 4) == 0 && !std::strstr(name, "law") && !std::strstr(name, "dvd") &&
            !std::strstr(name, "bluray") && !std::strstr(name, "lxf") && !std::strstr(name, "vidc")) {
            d.formatID = kAudioFormatLinearPCM;
            size_t n = std::strlen(name);
            bool bigEndian = n > 2 && std::strcmp(name + n - 2, "be") == 0;
            // Eight-bit samples have no byte order of their own: AIFF files
            // describe them as big-endian.
            if (d.bitsPerChannel == 8 && std::strcmp(ctx->iformat->name, "aiff") == 0) bigEndian = true;
            if (bigEndian) d.formatFlags |= kAudioFormatFlagIsBigEndian;
            if (name[4] == 'f') d.formatFlags |= kAudioFormatFlagIsFloat;
            else if (name[4] == 's') d.formatFlags |= kAudioFormatFlagIsSignedInteger;
        }
        break;
    }
    return d;
}

} // namespace

// Gives FFmpeg's short name of the muxer for a container; "ipod" is the one that writes M4A files.
const char* muxerName(AudioContainer container) {
    switch (container) {
    case AudioContainer::M4A: return "ipod";
    case AudioContainer::AIFF: return "aiff";
    case AudioContainer::WAVE: return "wav";
    case AudioContainer::QuickTime: return "mov";
    case AudioContainer::FLAC: return "flac";
    case AudioContainer::Ogg: return "ogg";
    case AudioContainer::Opus: return "opus";
    }
    return "mov";
}

// Gives no value only when the file cannot be opened. A file without audio still gives a result,
// with the duration if the container states one.
std::optional<AudioTrackInfo> MusicAsset::probe(const std::string& path) {
    av::InputFile in;
    if (in.open(path, false) < 0) return std::nullopt;
    AudioTrackInfo info;
    const AVFormatContext* ctx = in.get();
    // FFmpeg counts the duration of a file in units of 1/AV_TIME_BASE, microseconds: 215400000
    // becomes 215.4 s.
    if (ctx->duration > 0) info.duration = double(ctx->duration) / AV_TIME_BASE;
    int idx = firstAudioStream(ctx);
    if (idx < 0) return info;
    const AVStream* st = ctx->streams[idx];
    info.hasAudioTrack = true;
    info.format = describe(ctx, st->codecpar);
    // Some containers state no overall duration. The stream's own is in its time base, so 441000
    // ticks of 1/44100 make 10 s.
    if (info.duration <= 0 && st->duration > 0) info.duration = double(st->duration) * av_q2d(st->time_base);
    return info;
}

namespace {
// Hands every packet of the first AAC or MP3 track to `frame`, in file order.
template <class Frame>
bool forEachCompressedFrame(const std::string& path, std::string& error, Frame&& frame) {
    av::InputFile in;
    if (in.open(path, false) < 0) {
        error = "could not create asset reader";
        return false;
    }
    AVFormatContext* ctx = in.get();
    int idx = -1;
    // Looks for the first stream in one of the two codecs, not the first audio stream: in a file
    // with FLAC before AAC, the AAC track is taken.
    for (unsigned i = 0; i < ctx->nb_streams && idx < 0; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && !(ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            (par->codec_id == AV_CODEC_ID_AAC || par->codec_id == AV_CODEC_ID_MP3))
            idx = int(i);
    }
    if (idx < 0) {
        error = "could not start reading asset";
        return false;
    }
    av::Packet pkt = av::makePacket();
    int ret;
    while ((ret = av_read_frame(ctx, pkt.get())) >= 0) {
        // The data belongs to the packet and is gone after the unref below, so `frame` must copy
        // what it wants to keep.
        if (pkt.get()->stream_index == idx) frame(pkt.get()->data, std::size_t(pkt.get()->size));
        av_packet_unref(pkt.get());
    }
    // The end of the file also comes as a negative code. Any other code is a failure, though
    // `frame` has by then seen part of the track.
    if (ret != AVERROR_EOF) {
        error = "reading failed: " + avError(ret);
        return false;
    }
    return true;
}
} // namespace

// Joins the packets with nothing between them, so their boundaries are lost. After a failure `out`
// is emptied, so no caller takes half a track for a whole one.
bool MusicAsset::readCompressedFrames(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
    bool ok = forEachCompressedFrame(path, error, [&](const std::uint8_t* data, std::size_t size) {
        out.insert(out.end(), data, data + size);
    });
    if (!ok) out.clear();
    return ok;
}

// Equals the size readCompressedFrames() would give for the same file, as both use the same walk,
// but without holding the data in memory.
std::optional<std::uint64_t> MusicAsset::compressedFramesSize(const std::string& path) {
    std::uint64_t total = 0;
    std::string error;
    if (!forEachCompressedFrame(path, error, [&](const std::uint8_t*, std::size_t size) { total += size; }))
        return std::nullopt;
    return total;
}

// Copies the first audio stream with its metadata, without encoding it again. Any outcome of
// copyStreams() other than Done is reported as false.
bool MusicAsset::exportPassthrough(const std::string& source, const std::string& destination,
                                   AudioContainer container, std::string& error) {
    StreamCopyOptions options;
    options.selection = StreamCopySelection::FirstAudio;
    options.muxer = muxerName(container);
    options.copyMetadata = true;
    options.startAtZero = false;
    return copyStreams(source, destination, options, error) == StreamCopyOutcome::Done;
}

} // namespace lv
