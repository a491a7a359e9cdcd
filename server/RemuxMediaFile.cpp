/*
 * Copies a media file's streams into a temporary file made from the output path and moves it into
 * place only after the copy has run to its end.
 */
#include "server/RemuxMediaFile.h"

#include <cstdio>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/media/StreamCopy.h"
#include "platform/foundation/TemporaryFile.h"

namespace lv {

std::int32_t remuxMediaFile(const char* input, const char* output) {
    if (!input || !output) return -1;
    const std::string target = output;
    StreamCopyOptions options;
    options.selection = StreamCopySelection::VideoAudioSubtitle;
    options.formatName = target;  // the real name chooses the container
    options.startAtZero = true;
    TemporaryFile temp(target);
    std::string error;
    if (!temp.valid()) {
        Log::warning("Remux", "cannot write beside %s", output);
        return 1;
    }
    // Any outcome but Done returns before commit, so `temp` is dropped uncommitted and a file
    // already at `output` is not replaced.
    StreamCopyOutcome outcome = copyStreams(input, temp.path(), options, error);
    if (outcome != StreamCopyOutcome::Done) {
        Log::warning("Remux", "%s -> %s: %s", input, output, error.c_str());
        return 1;
    }
    if (!temp.commit()) {
        Log::warning("Remux", "cannot move the new file to %s", output);
        return 1;
    }
    return 0;
}

} // namespace lv
