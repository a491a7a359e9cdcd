#pragma once
// Shell helpers for media tests: running a command for its output, and
// reading a file back the way other programs see it (ffprobe, the MP4 box
// order).
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lv::test {

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command and returns its standard output; throws on failure.
inline std::string runCommand(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("popen failed: " + cmd);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    if (rc != 0) throw std::runtime_error("command failed (" + std::to_string(rc) + "): " + cmd);
    return out;
}

inline void ffmpeg(const std::string& args) {
    runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " 2>&1");
}

// One stream as ffprobe reports it: "codec_type", "codec_name", "profile",
// "width", "height", "bit_rate", "sample_rate", "channels", "start_time",
// "duration", "rotation" (empty when none) ...
using ProbeStream = std::map<std::string, std::string>;

inline std::vector<ProbeStream> probeStreams(const std::string& path) {
    std::string out = runCommand("ffprobe -v error -show_streams -of flat=s=_ " + shellQuote(path));
    std::map<int, ProbeStream> byIndex;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        // streams_stream_0_codec_name="h264"
        const std::string prefix = "streams_stream_";
        if (line.rfind(prefix, 0) != 0) continue;
        size_t us = line.find('_', prefix.size());
        size_t eq = line.find('=');
        if (us == std::string::npos || eq == std::string::npos) continue;
        int index = std::stoi(line.substr(prefix.size(), us - prefix.size()));
        std::string key = line.substr(us + 1, eq - us - 1);
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
        // side data keys come as side_data_list_side_data_0_rotation
        size_t sd = key.rfind("_rotation");
        if (key.rfind("side_data_list", 0) == 0 && sd != std::string::npos) key = "rotation";
        byIndex[index][key] = value;
    }
    std::vector<ProbeStream> streams;
    for (auto& [i, s] : byIndex) streams.push_back(std::move(s));
    return streams;
}

inline double probeFormatDuration(const std::string& path) {
    return std::stod(runCommand("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " +
                                shellQuote(path)));
}

// The top-level box types of an MP4/MOV file in order.
inline std::vector<std::string> topLevelBoxes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> boxes;
    unsigned char h[16];
    std::uint64_t at = 0;
    while (in.seekg(std::streamoff(at)) && in.read(reinterpret_cast<char*>(h), 8)) {
        std::uint64_t size = (std::uint64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        boxes.emplace_back(reinterpret_cast<char*>(h + 4), 4);
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(h + 8), 8)) break;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | h[i];
        }
        if (size < 8) break;
        at += size;
    }
    return boxes;
}

inline bool moovBeforeMdat(const std::string& path) {
    auto boxes = topLevelBoxes(path);
    int moov = -1, mdat = -1;
    for (int i = 0; i < int(boxes.size()); ++i) {
        if (boxes[i] == "moov" && moov < 0) moov = i;
        if (boxes[i] == "mdat" && mdat < 0) mdat = i;
    }
    return moov >= 0 && mdat >= 0 && moov < mdat;
}

// Test clips in `dir`: "land.mp4", 1920 x 1080 at 30 frames a second with
// stereo 48 kHz sound, `seconds` long; "port.mov", the same frames marked to
// be shown turned a quarter clockwise (1080 x 1920 on screen).
inline void makeTestClips(const std::string& dir, int seconds = 3) {
    std::string d = std::to_string(seconds);
    ffmpeg("-f lavfi -i testsrc2=s=1920x1080:r=30:d=" + d + ",noise=alls=12:allf=t -f lavfi -i sine=f=1000:d=" + d +
           ":sample_rate=48000 -ac 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest " +
           shellQuote(dir + "/land.mp4"));
    ffmpeg("-i " + shellQuote(dir + "/land.mp4") + " -c copy -metadata:s:v:0 rotate=90 " +
           shellQuote(dir + "/port.mov"));
}

} // namespace lv::test
