#include "server/LVMediaPlayerShare.h"

#include <filesystem>
#include <system_error>

#include "platform/kit/NPT_Url.h"
#include "shell/LVDataCenter.h"

namespace fs = std::filesystem;

namespace {

// The path of a "file:" URL ("file:///a%20b" -> "/a b"); none for other URLs.
std::optional<std::string> FileURLPath(const std::string& url) {
    std::string rest;
    if (url.rfind("file://localhost/", 0) == 0)
        rest = url.substr(16);
    else if (url.rfind("file://", 0) == 0)
        rest = url.substr(7);
    else if (url.rfind("file:/", 0) == 0)
        rest = url.substr(5);
    else
        return std::nullopt;
    std::string path = NPT_Uri::PercentDecode(rest.c_str()).std();
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path;
}

} // namespace

LVMediaPlayerShare::~LVMediaPlayerShare() = default;

std::optional<std::string> LVMediaPlayerShare::fileToShare(const std::string& path, std::string* error) {
    std::string cache = lv::LVDataCenter::ourCachePath();
    std::string sharing = (fs::path(lv::LVDataCenter::docPath()) / "Sharing").string();
    if (path.find(cache) != std::string::npos || path.find(sharing) != std::string::npos) return path;
    fs::path copy = fs::path(cache) / fs::path(path).filename();
    std::error_code ec;
    fs::create_directories(cache, ec);
    ec.clear();
    if (fs::exists(copy, ec)) fs::remove_all(copy, ec);
    ec.clear();
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        if (error) *error = ec.message();
        return std::nullopt;
    }
    return copy.string();
}

void LVMediaPlayerShare::shareCurrentMedia() {
    lv::PlayerManager* player = sharePlayer();
    if (!player || !player->assetURL()) return;
    const std::string& url = *player->assetURL();
    if (auto path = FileURLPath(url)) {
        std::string error;
        auto file = fileToShare(*path, &error);
        if (!file) {
            presentShareError(error);
            return;
        }
        presentDocumentMenu(*file);
        return;
    }
    presentShareSheet(url);
}
