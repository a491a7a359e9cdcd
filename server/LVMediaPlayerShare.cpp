#include "server/LVMediaPlayerShare.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "platform/foundation/DispatchQueue.h"
#include "shell/UIViewControllerLV.h"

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

namespace {

// `path` lies inside the folder `dir` (both made absolute and plain first).
bool Inside(const fs::path& path, const fs::path& dir) {
    fs::path p = path.lexically_normal(), d = dir.lexically_normal();
    auto [end, _] = std::mismatch(d.begin(), d.end(), p.begin(), p.end());
    // A trailing separator makes an empty last element: it matches anything.
    return end == d.end() || (std::next(end) == d.end() && end->empty());
}

// A name in `dir` that nothing has yet: "clip.mp4", else "clip-2.mp4", "clip-3.mp4"...
fs::path FreeName(const fs::path& dir, const fs::path& name) {
    std::error_code ec;
    fs::path candidate = dir / name;
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n)
        candidate = dir / (name.stem().string() + "-" + std::to_string(n) + name.extension().string());
    return candidate;
}

} // namespace

std::optional<std::string> LVMediaPlayerShare::fileToShare(const std::string& path, std::string* error) {
    fs::path cache = lv::LVDataCenter::ourCachePath();
    fs::path sharing = fs::path(lv::LVDataCenter::docPath()) / "Sharing";
    if (Inside(path, cache) || Inside(path, sharing)) return path;
    // The copy is named after the file; a path ending in "/", "." or ".."
    // names no file and is refused (its copy would be the folder itself).
    fs::path name = fs::path(path).filename();
    std::error_code ec;
    if (name.empty() || name == "." || name == ".." || !fs::is_regular_file(path, ec)) {
        if (error) *error = ec ? ec.message() : "Not a file: " + path;
        return std::nullopt;
    }
    fs::create_directories(cache, ec);
    ec.clear();
    fs::path copy = FreeName(cache, name);
    fs::copy_file(path, copy, fs::copy_options::none, ec);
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
        // A copy of a large file takes a while: it is made off the main
        // thread behind the HUD, and the menu opens once it is there.
        lv::UIViewController& screen = shareScreen();
        auto* hud = dynamic_cast<lv::UIViewControllerLV*>(&screen);
        if (hud) hud->hudShowWithTitle("");
        std::weak_ptr<lv::UIViewController> weak = screen.shared_from_this();
        lv::DispatchQueue::global().async([weak, path = *path] {
            std::string error;
            std::optional<std::string> file = fileToShare(path, &error);
            lv::dispatchMainAsync([weak, file, error] {
                auto self = weak.lock();
                auto* share = dynamic_cast<LVMediaPlayerShare*>(self.get());
                if (!share) return;
                if (!file) {
                    share->presentShareError(error);
                    return;
                }
                if (auto* hud = dynamic_cast<lv::UIViewControllerLV*>(self.get())) hud->hudHideWithoutAnimation();
                share->presentDocumentMenu(*file);
            });
        });
        return;
    }
    presentShareSheet(url);
}
