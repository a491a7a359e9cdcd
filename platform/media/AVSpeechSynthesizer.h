#pragma once
// Speech output. No synthesizer is installed here: utterances are logged and
// recorded, so tests read back what would have been spoken. Thread-safe.
#include <string>
#include <vector>

namespace lv {

constexpr float AVSpeechUtteranceDefaultSpeechRate = 0.5f;

struct AVSpeechUtterance {
    std::string speechString;
    float rate = AVSpeechUtteranceDefaultSpeechRate;
    std::string voiceLanguage;  // empty: the default voice
};

class AVSpeechSynthesizer {
public:
    void speakUtterance(const AVSpeechUtterance& utterance);

    static std::vector<AVSpeechUtterance> spokenUtterances();
    static void clearSpokenUtterances();
};

} // namespace lv
