#include "server/DocumentFileFacts.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/DispatchQueue.h"
#include "platform/kit/PLT_MimeType.h"
#include "platform/media/AVAsset.h"
#include "platform/media/MediaProfile.h"
#include "platform/media/MusicTags.h"
#include "server/MediaObjectFields.h"
#include "server/ServerPath.h"
#include "shell/LVDataCenter.h"

namespace lv {

namespace {

// More files than any folder a person keeps: past it the index starts over
// rather than grow without bound.
constexpr std::size_t kMaxFacts = 200000;

long long mtimeNsOf(const struct stat& st) {
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool isPhotoExtension(const std::string& ext) { return ext == "jpg" || ext == "jpeg" || ext == "png"; }

} // namespace

DocumentFileFacts::DocumentFileFacts() : queue_(std::make_unique<DispatchQueue>("lumivo.file-facts")) {}

DocumentFileFacts::~DocumentFileFacts() {
    // Queued folders are dropped, not read: the worker sees this between files.
    stopping_ = true;
    queue_.reset();
}

DocumentFileFacts& DocumentFileFacts::shared() {
    static DocumentFileFacts facts;
    return facts;
}

bool DocumentFileFacts::hasFacts(const std::string& name) {
    const MediaTypeCode kind = LVDataCenter::getMediaTypeForFile(name);
    if (kind == MediaType::Music || kind == MediaType::Video) return true;
    return isPhotoExtension(ServerPath::lowerAscii(ServerPath::extensionOf(name)));
}

DocumentFileFacts::Facts DocumentFileFacts::read(const std::string& file) {
    Facts facts;
    const std::string name = ServerPath::lastComponent(file);
    const std::string ext = ServerPath::lowerAscii(ServerPath::extensionOf(name));
    const MediaTypeCode kind = LVDataCenter::getMediaTypeForFile(name);
    if (kind == MediaType::Music || kind == MediaType::Video) {
        AVAsset media = AVAsset::assetWithURL(file);
        facts.seconds = MediaObjectFields::wholeSeconds(CMTimeGetSeconds(media.duration()));
        if (kind == MediaType::Music && ext == "mp3") facts.picture = !MusicTags::pictures(file, true).empty();
    }
    if (PLT_MimeType::GetMimeType(name) == "video/mp4") facts.mp4Profile = MediaProfile::dlnaProfileOfMP4(file);
    if (isPhotoExtension(ext)) facts.sizeKnown = MediaObjectFields::photoPixelSize(file, facts.width, facts.height);
    return facts;
}

namespace {
// A path as its folder and its name (the index keeps each folder's path once).
std::pair<std::string_view, std::string_view> splitPath(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}
} // namespace

void DocumentFileFacts::keep(const std::string& file, const struct stat& st, Facts facts) {
    const auto [folder, name] = splitPath(file);
    std::lock_guard<std::mutex> lock(mutex_);
    if (entries_ >= kMaxFacts) {
        index_.clear();
        entries_ = 0;
    }
    auto& files = index_[std::string(folder)];
    auto [it, added] = files.try_emplace(std::string(name));
    it->second = Entry{static_cast<long long>(st.st_size), mtimeNsOf(st), std::move(facts)};
    if (added) ++entries_;
}

std::optional<DocumentFileFacts::Facts> DocumentFileFacts::knownFactsOf(const std::string& file,
                                                                        const struct stat& st) const {
    const auto [folder, name] = splitPath(file);
    std::lock_guard<std::mutex> lock(mutex_);
    auto files = index_.find(folder);
    if (files == index_.end()) return std::nullopt;
    auto it = files->second.find(name);
    if (it == files->second.end() || it->second.size != static_cast<long long>(st.st_size) ||
        it->second.mtimeNs != mtimeNsOf(st))
        return std::nullopt;
    return it->second.facts;
}

DocumentFileFacts::Facts DocumentFileFacts::factsOf(const std::string& file, const struct stat& st) {
    if (auto known = knownFactsOf(file, st)) return *known;
    // Read outside the lock: other files are looked up meanwhile.
    Facts facts = read(file);
    keep(file, st, facts);
    return facts;
}

void DocumentFileFacts::readAhead(const std::string& folder) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!reading_.insert(folder).second) return;
    }
    queue_->async([this, folder, generation = generation_.load()] {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end;
             !ec && it != end && !stopping_ && generation == generation_; it.increment(ec)) {
            const std::string file = it->path().string();
            if (!hasFacts(it->path().filename().string())) continue;
            struct stat st {};
            if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || knownFactsOf(file, st)) continue;
            keep(file, st, read(file));
        }
        std::lock_guard<std::mutex> lock(mutex_);
        reading_.erase(folder);
    });
}

void DocumentFileFacts::waitForReadAhead() { queue_->waitIdle(); }

void DocumentFileFacts::stopReadingAhead() {
    ++generation_;
    queue_->waitIdle();
}

} // namespace lv
