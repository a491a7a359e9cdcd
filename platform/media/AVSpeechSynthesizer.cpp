#include "platform/media/AVSpeechSynthesizer.h"

#include <mutex>

#include "platform/foundation/Log.h"

namespace lv {

namespace {
std::mutex g_mutex;
std::vector<AVSpeechUtterance>& spoken() {
    static std::vector<AVSpeechUtterance> v;
    return v;
}
} // namespace

void AVSpeechSynthesizer::speakUtterance(const AVSpeechUtterance& utterance) {
    Log::info("Speech", "%s", utterance.speechString.c_str());
    std::lock_guard lock(g_mutex);
    spoken().push_back(utterance);
}

std::vector<AVSpeechUtterance> AVSpeechSynthesizer::spokenUtterances() {
    std::lock_guard lock(g_mutex);
    return spoken();
}

void AVSpeechSynthesizer::clearSpokenUtterances() {
    std::lock_guard lock(g_mutex);
    spoken().clear();
}

} // namespace lv
