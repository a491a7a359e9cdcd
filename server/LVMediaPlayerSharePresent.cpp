#include "server/LVMediaPlayerShare.h"

#include "platform/foundation/Log.h"

void LVMediaPlayerShare::presentDocumentMenu(const std::string& path) {
    lv::Log::info("LVMediaPlayerController", "share file %s", path.c_str());
}

void LVMediaPlayerShare::presentShareSheet(const std::string& url) {
    lv::Log::info("LVMediaPlayerController", "share %s", url.c_str());
}

void LVMediaPlayerShare::presentShareError(const std::string& message) {
    lv::Log::error("LVMediaPlayerController", "share failed: %s", message.c_str());
}
