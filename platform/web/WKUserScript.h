#pragma once
// A script the page runs at document start or end, in the main frame only or in all frames.
#include <string>

namespace lv {

enum class WKUserScriptInjectionTime { AtDocumentStart = 0, AtDocumentEnd = 1 };

struct WKUserScript {
    std::string source;
    WKUserScriptInjectionTime injectionTime = WKUserScriptInjectionTime::AtDocumentEnd;
    bool forMainFrameOnly = true;
};

} // namespace lv
