/*
 * Copies chosen streams of a media file into another container, packet by packet, without decoding
 * or encoding. copyStreams first sets up the output streams and a map from input index to output
 * index, then writes the header, moves the packets and writes the trailer. The map also holds the
 * time-stamp state per stream, used when the output is to start at zero. For that, the file is
 * opened a second time to find one shift shared by all copied streams. Errors are gathered along
 * the way and ranked at the end into a single outcome.
 */
#include "platform/media/StreamCopy.h"

#include <cstdint>
#include <vector>

#include "platform/media/LibavHandles.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace lv {
namespace {

// For FirstAudio the caller passes whether an audio stream was already taken, so a second one is
// refused. The other selection leaves out data and attachment streams.
bool selected(const AVStream* st, StreamCopySelection selection, bool audioTaken) {
    const AVMediaType type = st->codecpar->codec_type;
    if (selection == StreamCopySelection::FirstAudio)
        return !audioTaken && type == AVMEDIA_TYPE_AUDIO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
    return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE;
}

// Stream-level side data (a video's display matrix above all) is not part of
// the codec parameters; carry it over so a turned video stays turned.
void copySideData(const AVStream* in, AVStream* out) {
    for (int i = 0; i < in->nb_side_data; ++i) {
        const AVPacketSideData& sd = in->side_data[i];
        // The new block belongs to the output stream, so the bytes are copied; a failed allocation
        // drops just this item.
        if (std::uint8_t* dst = av_stream_new_side_data(out, sd.type, sd.size)) memcpy(dst, sd.data, sd.size);
    }
}

// The time-stamp bookkeeping of one copied stream.
struct CopiedStream {
    // Stays -1 for a stream that is not copied; the packet loop uses that to skip it.
    int output = -1;
    std::int64_t offset = -1;   // the file's earliest first time stamp in the output time base, once known
    bool offsetKnown = false;
    // Starting at -1 makes 0 the smallest decoding stamp that the shifted path can write.
    std::int64_t lastDts = -1;  // last decoding time stamp written
};

// The earliest first time stamp (decoding, else presentation) of the streams
// `copied` selects, in AV_TIME_BASE units, from the first packets of a second
// reading of the file; AV_NOPTS_VALUE when none is found. Every stream is
// shifted by this one value, so the streams keep their distances.
std::int64_t earliestFirstStamp(const std::string& input, const std::vector<bool>& copied) {
    // Opened separately, so the main reader does not lose the packets consumed here.
    av::InputFile in;
    if (in.open(input) < 0) return AV_NOPTS_VALUE;
    std::vector<bool> seen(copied.size(), false);
    std::size_t waiting = 0;
    for (bool c : copied) waiting += c ? 1 : 0;
    std::int64_t earliest = AV_NOPTS_VALUE;
    av::Packet packet = av::makePacket();
    if (!packet) return AV_NOPTS_VALUE;
    AVPacket* p = packet.get();
    // A stream that has sent nothing within this many packets has no say.
    for (int n = 0; waiting > 0 && n < 5000 && av_read_frame(in.get(), p) >= 0; ++n) {
        const unsigned i = unsigned(p->stream_index);
        if (i < copied.size() && copied[i] && !seen[i]) {
            std::int64_t first = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
            if (first != AV_NOPTS_VALUE) {
                seen[i] = true;
                --waiting;
                // Streams tick at different rates, so stamps are compared in microseconds: 3600
                // ticks of 1/90000 are 40000, 1024 ticks of 1/48000 are 21333, and the second is
                // the earliest.
                std::int64_t t = av_rescale_q(first, in->streams[i]->time_base, AV_TIME_BASE_Q);
                if (earliest == AV_NOPTS_VALUE || t < earliest) earliest = t;
            }
        }
        av_packet_unref(p);
    }
    return earliest;
}

} // namespace

StreamCopyOutcome copyStreams(const std::string& input, const std::string& output, const StreamCopyOptions& options,
                              std::string& error) {
    av::InputFile in;
    int rc = in.open(input);
    if (rc < 0) {
        error = "cannot read " + input + ": " + av::errorText(rc);
        return StreamCopyOutcome::OpenInputFailed;
    }
    av_dump_format(in.get(), 0, input.c_str(), 0);

    av::OutputFile out;
    if ((rc = out.create(options.muxer, options.formatName.empty() ? output : options.formatName)) < 0) {
        error = "no container fits " + (options.formatName.empty() ? output : options.formatName);
        return StreamCopyOutcome::NoMuxer;
    }
    // One entry per stream known after probing; streams that turn up later
    // have no entry and are skipped.
    const unsigned inputStreams = in->nb_streams;
    std::vector<CopiedStream> map(inputStreams);
    bool audioTaken = false;
    int copied = 0;
    for (unsigned i = 0; i < inputStreams; ++i) {
        const AVStream* ist = in->streams[i];
        if (!selected(ist, options.selection, audioTaken)) continue;
        audioTaken = audioTaken || ist->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        AVStream* ost = avformat_new_stream(out.get(), nullptr);
        if (!ost || avcodec_parameters_copy(ost->codecpar, ist->codecpar) < 0) {
            error = "cannot add a stream to the output";
            return StreamCopyOutcome::Failed;
        }
        // A tag from the input container may not be valid in the output one; 0 lets the muxer
        // choose its own.
        ost->codecpar->codec_tag = 0;
        // A wish, not a promise: writing the header may change it, so packets are later rescaled
        // to whatever ost->time_base holds then.
        ost->time_base = ist->time_base;
        ost->disposition = ist->disposition;
        copySideData(ist, ost);
        if (options.copyMetadata) av_dict_copy(&ost->metadata, ist->metadata, 0);
        // Output streams are numbered in the order they are added, so video, data, audio maps to
        // 0, -1, 1.
        map[i].output = copied++;
    }
    if (copied == 0) {
        error = "nothing to copy in " + input;
        return StreamCopyOutcome::Failed;
    }
    if (options.copyMetadata) av_dict_copy(&out->metadata, in->metadata, 0);
    av_dump_format(out.get(), 0, output.c_str(), 1);

    if ((rc = out.openFile(output)) < 0) {
        error = "cannot write " + output + ": " + av::errorText(rc);
        return StreamCopyOutcome::Failed;
    }
    AVDictionary* muxerOptions = nullptr;
    if (options.fastStart) av_dict_set(&muxerOptions, "movflags", "+faststart", 0);
    rc = avformat_write_header(out.get(), &muxerOptions);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed
    // here on success and failure alike.
    av_dict_free(&muxerOptions);
    if (rc < 0) {
        error = "cannot write the header of " + output + ": " + av::errorText(rc);
        return StreamCopyOutcome::Failed;
    }

    // One shift for the whole file, so that audio and video stay in step.
    std::int64_t fileOffset = AV_NOPTS_VALUE;
    if (options.startAtZero) {
        std::vector<bool> copiedStreams(inputStreams);
        for (unsigned i = 0; i < inputStreams; ++i) copiedStreams[i] = map[i].output >= 0;
        fileOffset = earliestFirstStamp(input, copiedStreams);
    }
    // With 0, for an unknown duration, the loop reports no progress and the sole report is the
    // final 1.0.
    const double duration = in->duration > 0 ? double(in->duration) / AV_TIME_BASE : 0;
    av::Packet packet = av::makePacket();
    if (!packet) {
        error = "out of memory";
        return StreamCopyOutcome::Failed;
    }
    AVPacket* p = packet.get();
    int readResult = 0;
    bool writeFailed = false, cancelled = false;
    for (;;) {
        if (options.cancelled && options.cancelled->load()) {
            cancelled = true;
            break;
        }
        if ((readResult = av_read_frame(in.get(), p)) < 0) break;
        if (p->stream_index < 0 || unsigned(p->stream_index) >= inputStreams || map[p->stream_index].output < 0) {
            // av_read_frame hands over a reference to the data, which a skipped packet must give
            // back.
            av_packet_unref(p);
            continue;
        }
        CopiedStream& cs = map[p->stream_index];
        const AVStream* ist = in->streams[p->stream_index];
        const AVStream* ost = out->streams[cs.output];
        if (options.progress && duration > 0 && p->dts != AV_NOPTS_VALUE) {
            // Measured before the packet is rescaled, while its stamps are still in the input time
            // base. A stream starting at 2 s in a 10 s file reports 0.5 at 7 s.
            double start = ist->start_time != AV_NOPTS_VALUE ? double(ist->start_time) * av_q2d(ist->time_base) : 0;
            options.progress(std::min(1.0, std::max(0.0, (double(p->dts) * av_q2d(ist->time_base) - start) / duration)));
        }
        p->stream_index = cs.output;
        av_packet_rescale_ts(p, ist->time_base, ost->time_base);
        // The byte position in the input file means nothing in the output.
        p->pos = -1;
        if (options.startAtZero) {
            if (!cs.offsetKnown) {
                cs.offsetKnown = true;
                // A file starting at or before zero, or one without a known first stamp, gets -1
                // and keeps its stamps as they are.
                cs.offset = fileOffset > 0 ? av_rescale_q(fileOffset, AV_TIME_BASE_Q, ost->time_base) : -1;
            }
            if (cs.offset > 0) {
                if (p->pts != AV_NOPTS_VALUE) p->pts -= cs.offset;
                // Muxers expect decoding stamps that rise within a stream. With an offset of 3600,
                // a first dts of 3600 becomes 0; a second packet with the same dts would also
                // become 0 and is moved to 1. A missing dts takes the next free value.
                if (p->dts == AV_NOPTS_VALUE) {
                    p->dts = cs.lastDts + 1;
                } else {
                    p->dts -= cs.offset;
                    if (p->dts <= cs.lastDts) p->dts = cs.lastDts + 1;
                }
                // A frame cannot be shown before it is decoded, so pts is raised along with a dts
                // that was moved up.
                if (p->pts != AV_NOPTS_VALUE && p->pts < p->dts) p->pts = p->dts;
            }
        }
        if (p->dts != AV_NOPTS_VALUE) cs.lastDts = p->dts;
        // Takes over the packet's reference even when it fails and leaves the packet blank for the
        // next read.
        if (av_interleaved_write_frame(out.get(), p) < 0) {
            writeFailed = true;
            break;
        }
    }
    av_packet_unref(p);
    // Written after a cancel or an error as well, since once the header is out this call also
    // releases the muxer's own data.
    rc = av_write_trailer(out.get());
    // Buffered bytes may reach the disk only on closing, so this result counts as a write result.
    int closed = out.closeFile();
    // Cancelling outranks the other results, and write errors come before read errors, because
    // after a failed write readResult still holds the last successful read.
    if (cancelled) {
        error = "cancelled";
        return StreamCopyOutcome::Cancelled;
    }
    if (writeFailed || rc < 0 || closed < 0) {
        error = "cannot write " + output;
        return StreamCopyOutcome::Failed;
    }
    // End of file is the one normal way out of the loop; another code means the copy stopped
    // early.
    if (readResult != AVERROR_EOF) {
        error = "reading " + input + " failed: " + av::errorText(readResult);
        return StreamCopyOutcome::Failed;
    }
    if (options.progress) options.progress(1.0);
    return StreamCopyOutcome::Done;
}

} // namespace lv
