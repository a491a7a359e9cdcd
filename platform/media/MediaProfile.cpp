/*
 * Names the DLNA media profile of an MP4 file or of a JPEG's dimensions, or gives an empty string
 * when none fits. For MP4 the file's size and modification time form a cache key; on a miss libav
 * reads the stream parameters and the answer is stored under a mutex. JPEG needs only arithmetic.
 */
#include "platform/media/MediaProfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <mutex>
#include <utility>

#include "platform/media/LibavFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace lv {
namespace {

// A rewritten file gets a new size or time and so misses the cache; its old entry stays until the
// cache is cleared.
struct Key {
    std::string path;
    long long size;
    long long mtime_ns;
    bool operator<(const Key& o) const {
        return std::tie(path, size, mtime_ns) < std::tie(o.path, o.size, o.mtime_ns);
    }
};

// Enough for every video of a large documents folder; cleared when full.
constexpr std::size_t kMaxEntries = 4096;

std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}
// Call and use only with cacheMutex() held.
std::map<Key, std::string>& cache() {
    static std::map<Key, std::string> c;
    return c;
}

bool fits(int width, int height, int max_width, int max_height) {
    return width > 0 && height > 0 && width <= max_width && height <= max_height;
}

std::string profileOf(const std::string& file) {
    auto ctx = photo::openMediaFile(file);
    // libav names this demuxer with a comma-separated list of formats, so mp4 is searched for
    // within the name.
    if (!ctx || !ctx->iformat || !std::strstr(ctx->iformat->name, "mp4")) return {};
    const AVCodecParameters* video = nullptr;
    const AVCodecParameters* audio = nullptr;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* s = ctx->streams[i];
        // Cover art is stored as a video stream and would otherwise be taken for the film.
        if (s->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        const AVCodecParameters* par = s->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !video) video = par;
        else if (par->codec_type == AVMEDIA_TYPE_AUDIO && !audio) audio = par;
    }
    if (!video) return {};
    // Every profile named here carries AAC audio (or none); AAC-LC, at most 5.1.
    if (audio) {
        if (audio->codec_id != AV_CODEC_ID_AAC) return {};
        // A profile libav could not determine is accepted as AAC-LC.
        if (audio->profile != FF_PROFILE_UNKNOWN && audio->profile != FF_PROFILE_AAC_LOW) return {};
        if (audio->ch_layout.nb_channels > 6) return {};
    }
    const bool stereo = !audio || audio->ch_layout.nb_channels <= 2;
    const int w = video->width, h = video->height;
    if (video->codec_id == AV_CODEC_ID_H264) {
        switch (video->profile) {
        case FF_PROFILE_H264_BASELINE:
        case FF_PROFILE_H264_CONSTRAINED_BASELINE:
        case FF_PROFILE_H264_MAIN:
            // Smallest frame first, and the only H.264 case that allows more than two channels:
            // 1280x720 with 5.1 sound gets no name. Width and height are not swapped, so an
            // upright 720x1280 video gets none either.
            if (fits(w, h, 720, 576)) return "AVC_MP4_MP_SD_AAC_MULT5";
            if (!stereo) return {};
            if (fits(w, h, 1280, 720)) return "AVC_MP4_MP_HD_720p_AAC";
            if (fits(w, h, 1920, 1080)) return "AVC_MP4_MP_HD_1080i_AAC";
            return {};
        case FF_PROFILE_H264_HIGH:
            if (stereo && fits(w, h, 1920, 1080)) return "AVC_MP4_HP_HD_AAC";
            return {};
        default:
            return {};  // High 10, 4:2:2 ... no profile TVs are told to expect
        }
    }
    if (video->codec_id == AV_CODEC_ID_MPEG4) {
        if (!stereo) return {};
        // Simple profile video too large for 640x480 still passes as ASP: 720x480 fails the first
        // two tests and fits 720x576.
        const bool simple = video->profile == FF_PROFILE_MPEG4_SIMPLE || video->profile == FF_PROFILE_UNKNOWN;
        if (simple && fits(w, h, 352, 288)) return "MPEG4_P2_MP4_SP_AAC";
        if (simple && fits(w, h, 640, 480)) return "MPEG4_P2_MP4_SP_L6_AAC";
        if ((simple || video->profile == FF_PROFILE_MPEG4_ADVANCED_SIMPLE) && fits(w, h, 720, 576))
            return "MPEG4_P2_MP4_ASP_AAC";
        return {};
    }
    return {};
}

} // namespace

std::string MediaProfile::dlnaProfileOfMP4(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    Key key{file, static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    {
        std::lock_guard<std::mutex> lock(cacheMutex());
        auto it = cache().find(key);
        if (it != cache().end()) return it->second;
    }
    // Read outside the lock: other files are looked up meanwhile.
    std::string name = profileOf(file);
    // Two threads may both have missed and read the same file; emplace then keeps the first entry.
    // Empty names are stored too, so an unsuitable file is not opened again while unchanged.
    std::lock_guard<std::mutex> lock(cacheMutex());
    if (cache().size() >= kMaxEntries) cache().clear();
    cache().emplace(std::move(key), name);
    return name;
}

std::string MediaProfile::dlnaProfileOfJPEG(int width, int height) {
    // Sorting the sides makes orientation irrelevant: 768x1024 is JPEG_MED like 1024x768, while
    // 1000x800 is JPEG_LRG because 800 exceeds 768.
    const int longer = std::max(width, height), shorter = std::min(width, height);
    if (shorter <= 0) return {};
    if (longer <= 640 && shorter <= 480) return "JPEG_SM";
    if (longer <= 1024 && shorter <= 768) return "JPEG_MED";
    if (longer <= 4096) return "JPEG_LRG";
    return {};
}

} // namespace lv
