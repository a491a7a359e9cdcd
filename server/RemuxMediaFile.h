#pragma once
// Copies the video, audio and subtitle streams of a media file into a new
// file whose container is chosen by the new file's extension, without
// decoding (a transport stream into MP4, say). Every copied stream starts at
// 0 and its decoding time stamps strictly rise. Keeps no state; callable
// from any thread (callers use a background queue).
#include <cstdint>

namespace lv {

// -1: a path is missing; 0: the input was copied to its end and the new file
// is complete; 1: anything else. The new file is written under a temporary
// name beside it and appears only when complete: after a failure nothing is
// left, and a file already at `output` stays as it was.
std::int32_t remuxMediaFile(const char* input, const char* output);

} // namespace lv
