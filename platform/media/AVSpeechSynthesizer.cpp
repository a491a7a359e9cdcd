/*
 * Logs each utterance and appends it to one record for the whole process, so the static methods
 * read and clear what any instance spoke.
 */
#include "platform/media/AVSpeechSynthesizer.h"

#include "platform/foundation/CallRecord.h"
#include "platform/foundation/Log.h"

namespace lv {

namespace {
CallRecord<AVSpeechUtterance>& spoken() {
    // Built on first use, so no static initialisation order matters.
    static CallRecord<AVSpeechUtterance> record;
    return record;
}
} // namespace

void AVSpeechSynthesizer::speakUtterance(const AVSpeechUtterance& utterance) {
    Log::info("Speech", "%s", utterance.speechString.c_str());
    spoken().add(utterance);
}

std::vector<AVSpeechUtterance> AVSpeechSynthesizer::spokenUtterances() { return spoken().entries(); }

void AVSpeechSynthesizer::clearSpokenUtterances() { spoken().clear(); }

} // namespace lv
