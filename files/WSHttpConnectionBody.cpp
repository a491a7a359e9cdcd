// Request bodies of the WiFi transfer server: form fields and multipart
// uploads, streamed piece by piece into temporary files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "files/WSClientPath.h"
#include "files/WSHttpConnection.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Utf8.h"
#include "platform/kit/NPT_Url.h"
#include "platform/webserver/HTTPDataResponse.h"
#include "shell/NotificationNames.h"

namespace {

constexpr const char* kTag = "WiFiTransfer";
// A part's header block longer than this is not waited for across pieces.
constexpr std::size_t kMaxHeldHeader = 64 * 1024;
// A plain field's value longer than this is not waited for across pieces.
constexpr std::size_t kMaxHeldField = 1024 * 1024;

// The first capture (or, failing it, the second) of `pattern` on `text`;
// nullopt when it does not match. `quoted` tells whether capture 1 matched.
std::optional<std::string> firstCapture(const char* pattern, const std::string& text, bool ignoreCase,
                                        bool* quoted = nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    // The matcher keeps a reference to its input: it must outlive it.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), input, ignoreCase ? UREGEX_CASE_INSENSITIVE : 0,
                              status);
    if (U_FAILURE(status) || !matcher.find(status) || U_FAILURE(status)) return std::nullopt;
    for (int32_t group = 1; group <= matcher.groupCount(); ++group) {
        if (matcher.start(group, status) < 0 || U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            continue;
        }
        std::string out;
        matcher.group(group, status).toUTF8String(out);
        if (quoted) *quoted = group == 1;
        return out;
    }
    return std::string();
}

bool matches(const char* pattern, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), input, 0, status);
    return U_SUCCESS(status) && matcher.find(status) && U_SUCCESS(status);
}

std::string newUUID() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

long WSHttpConnection::findBoundry(std::string_view needle, std::string_view data, std::size_t from) {
    if (needle.empty() || from > data.size()) return -1;
    std::size_t at = data.find(needle, from);
    return at == std::string_view::npos ? -1 : static_cast<long>(at);
}

void WSHttpConnection::prepareForBodyWithSize(std::uint64_t contentLength) {
    lv::Log::info(kTag, "Body size: %llu", static_cast<unsigned long long>(contentLength));
    didBeginRequest();
    bodyLength_ = contentLength;
    bodyReceived_ = 0;
    const NPT_String* agent = request().GetHeaders().GetHeaderValue("User-Agent");
    userAgent = agent ? agent->std() : std::string();
    if (const NPT_String* type = request().GetHeaders().GetHeaderValue("Content-Type")) {
        auto boundary = firstCapture("\\Amultipart/form-data.*boundary=\"?([^\";,]+)\"?", type->std(), true);
        if (boundary && !boundary->empty()) requestBoundry = "--" + *boundary;
    }
}

void WSHttpConnection::processBodyData(std::string_view piece) {
    bodyReceived_ += piece.size();
    if (!requestBoundry) {
        // Form bodies are gathered and parsed once they are whole, so a
        // field split between pieces is never read cut off.
        if (formTooLarge_) return;
        if (formBody_.size() + piece.size() > kMaxFormBody) {
            lv::Log::warning(kTag, "form body over %zu bytes refused", kMaxFormBody);
            formTooLarge_ = true;
            formBody_.clear();
            formBody_.shrink_to_fit();
            return;
        }
        formBody_.append(piece);
        return;
    }
    std::string data;
    if (!remainingData_.empty()) {
        data = std::move(remainingData_);
        remainingData_.clear();
        data.append(piece);
    } else {
        data.assign(piece);
    }
    if (fileOpen_) {
        handleMultipartFileData(data);
        return;
    }
    parseParts(data, false);
}

void WSHttpConnection::parseParts(std::string_view data, bool atEnd) {
    const std::string& b = *requestBoundry;
    std::vector<std::size_t> hits;
    // A boundary delimits a part only at the start of a line (as the file
    // writer reads it, after "\r\n"); the same characters inside a part's
    // content are content, whether the body comes whole or in pieces.
    for (long at = findBoundry(b, data, 0); at >= 0; at = findBoundry(b, data, static_cast<std::size_t>(at) + b.size()))
        if (at == 0 || (at >= 2 && data.substr(static_cast<std::size_t>(at) - 2, 2) == std::string_view("\r\n")))
            hits.push_back(static_cast<std::size_t>(at));
    if (hits.empty()) {
        // Too short to hold a boundary yet: wait for the next piece.
        if (!atEnd && data.size() < kMaxHeldHeader) remainingData_.assign(data);
        return;
    }
    boundarySeen_ = true;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        bool last = i + 1 == hits.size();
        std::size_t begin = std::min(data.size(), hits[i] + 2);
        std::size_t end = last ? data.size() : (hits[i + 1] >= 2 ? hits[i + 1] - 2 : hits[i + 1]);
        std::string_view part = data.substr(begin, end > begin ? end - begin : 0);
        if (last && !atEnd && part.find("\r\n\r\n") == std::string_view::npos &&
            data.size() - hits[i] < kMaxHeldHeader) {
            // Unless this is the closing "--" line, the part's headers
            // continue in the next piece: hold the part from its boundary on.
            bool closing = part.size() >= b.size() && part.substr(b.size() - 2, 2) == std::string_view("--");
            if (!closing) {
                remainingData_.assign(data.substr(hits[i]));
                return;
            }
        }
        if (last && !atEnd && data.size() - hits[i] < kMaxHeldField) {
            // A plain field's value may go on in the next piece: the part is
            // held until its next boundary arrives (a file part streams).
            std::size_t headerEnd = part.find("\r\n\r\n");
            if (headerEnd != std::string_view::npos && !isFilePartHeader(std::string(part.substr(0, headerEnd)))) {
                remainingData_.assign(data.substr(hits[i]));
                return;
            }
        }
        handleMultipartData(part, last);
        if (!remainingData_.empty()) {
            // The file writer found its end marker and holds what followed.
            return;
        }
    }
}

namespace {
const char* const kNamePattern = "Content-Disposition:.* name=(?:\"((?:\\\\.|[^\\\\\"])*)\"|([^;]*))";
const char* const kFileNamePattern = "Content-Disposition:.* filename=(?:\"((?:\\\\.|[^\\\\\"])*)\"|([^;]*))";
} // namespace

bool WSHttpConnection::isFilePartHeader(const std::string& header) {
    if (lv::validUtf8(header) != header) return false;
    bool quoted = false;
    auto name = firstCapture(kNamePattern, header, true, &quoted);
    if (!name || !quoted) return false;
    bool fileQuoted = false;
    auto fileName = firstCapture(kFileNamePattern, header, true, &fileQuoted);
    return fileName && fileQuoted;
}

void WSHttpConnection::handleMultipartData(std::string_view part, bool lastOfData) {
    std::size_t headerEnd = part.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos) {
        const std::string& b = *requestBoundry;
        const bool closing = part.size() >= b.size() && part.substr(b.size() - 2, 2) == std::string_view("--");
        if (fileOpen_) {
            fileFinishedWriting();
        } else if (!closing) {
            if (part.size() + 2 >= kMaxHeldHeader)
                partSkipped("a part's header is longer than 64 KiB");
            else if (part.find("\n\n") != std::string_view::npos)
                partSkipped("the body's lines end in LF alone; multipart lines end in CR LF");
            else
                partSkipped("a part has no header ended by an empty line");
        }
        return;
    }
    if (headerEnd + 2 >= kMaxHeldHeader) {
        // Whether it came whole or in pieces.
        partSkipped("a part's header is longer than 64 KiB");
        return;
    }
    std::string header(part.substr(0, headerEnd));
    if (lv::validUtf8(header) != header) {
        partSkipped("a part's header is not UTF-8");
        return;
    }
    std::string_view body = part.substr(headerEnd + 4);
    bool quoted = false;
    auto name = firstCapture(kNamePattern, header, true, &quoted);
    if (!name || !quoted) {
        partSkipped(name ? "a part's name is not quoted" : "a part's Content-Disposition has no name");
        return;
    }
    bool fileQuoted = false;
    auto fileName = firstCapture(kFileNamePattern, header, true, &fileQuoted);
    if (!fileName || !fileQuoted) {
        // A plain field; an unquoted file name makes one too, but the
        // client meant a file that is not stored.
        if (fileName && !fileName->empty()) uploadFailed(lv::validUtf8(*fileName) + ": the file name is not quoted");
        std::string value(body);
        if (!value.empty()) params[*name] = value;
        return;
    }
    std::string client = *fileName;
    if (matches("MSIE .* Windows ", userAgent) && matches("\\A([a-zA-Z]:\\\\|\\\\\\\\)", client))
        client = client.substr(client.find_last_of('\\') + 1);
    params[*name] = client;
    lv::NotificationCenter::defaultCenter().postNotificationName(lv::NotificationName::UploadingStarted,
                                                                 lv::Value(client));
    openFilePart(client);
    if (lastOfData) {
        handleMultipartFileData(body);
    } else {
        // The next boundary follows in the same data: the part is whole.
        // As when its end marker is found by the file writer, the fields
        // start anew for the next part, whatever the pieces were.
        writeToFile(body);
        fileFinishedWriting();
        params.clear();
    }
}

void WSHttpConnection::openFilePart(const std::string& fileName) {
    fileOpen_ = true;
    // An empty name (a file field left empty) stores nothing: the bytes are read and dropped.
    if (fileName.empty()) {
        partSkipped("a file part without a file name (no file was chosen)");
        return;
    }
    std::string uuid = newUUID();
    lv::Sandbox::ensureDirectory(lv::Sandbox::temporaryPath());
    tmpPath_ = lv::Sandbox::temporaryPath() + "/" + uuid;
    tmpUploadFileHandle_ = ::open(tmpPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (tmpUploadFileHandle_ < 0) {
        lv::Log::error(kTag, "cannot create %s: %s", tmpPath_.c_str(), std::strerror(errno));
        uploadFailed(fileName + ": " + std::strerror(errno));
        tmpPath_.clear();
        return;
    }
    params["fileName"] = fileName == "image.jpeg" ? uuid + ".jpg" : fileName;
    params["tmpfilename"] = tmpPath_;
}

void WSHttpConnection::writeToFile(std::string_view bytes) {
    if (tmpUploadFileHandle_ < 0) return;
    while (!bytes.empty()) {
        ssize_t n = ::write(tmpUploadFileHandle_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            lv::Log::error(kTag, "writing %s failed: %s", tmpPath_.c_str(), std::strerror(errno));
            uploadFailed(params["fileName"] + ": " + std::strerror(errno));
            ::close(tmpUploadFileHandle_);
            tmpUploadFileHandle_ = -1;
            ::unlink(tmpPath_.c_str());
            tmpPath_.clear();
            params.erase("tmpfilename");
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void WSHttpConnection::handleMultipartFileData(std::string_view data) {
    std::string marker = "\r\n" + *requestBoundry;
    long p = findBoundry(marker, data, 0);
    if (p >= 0) {
        writeToFile(data.substr(0, static_cast<std::size_t>(p)));
        fileFinishedWriting();
        // Held even when the piece ends right after the marker: the next
        // piece continues the next part, which starts at this boundary.
        if (static_cast<std::size_t>(p) + marker.size() <= data.size()) {
            remainingData_.assign(data.substr(static_cast<std::size_t>(p)));
            params.clear();
        }
    } else if (data.size() > marker.size()) {
        writeToFile(data.substr(0, data.size() - marker.size()));
        remainingData_.assign(data.substr(data.size() - marker.size()));
    } else {
        remainingData_.assign(data);
    }
    float progress = bodyLength_ ? static_cast<float>(bodyReceived_) / static_cast<float>(bodyLength_) : 0.0f;
    lv::NotificationCenter::defaultCenter().postNotificationName(lv::NotificationName::UploadingProgress,
                                                                 lv::Value(static_cast<double>(progress)));
}

void WSHttpConnection::dropFilePart() {
    if (tmpUploadFileHandle_ >= 0) ::close(tmpUploadFileHandle_);
    tmpUploadFileHandle_ = -1;
    if (!tmpPath_.empty()) ::unlink(tmpPath_.c_str());
    tmpPath_.clear();
    fileOpen_ = false;
}

void WSHttpConnection::fileFinishedWriting() {
    fileOpen_ = false;
    if (tmpUploadFileHandle_ >= 0) ::close(tmpUploadFileHandle_);
    tmpUploadFileHandle_ = -1;
    std::string tmp = tmpPath_;
    tmpPath_.clear();
    if (params.empty()) {
        if (!tmp.empty()) ::unlink(tmp.c_str());
        return;
    }
    lv::Log::info(kTag, "File '%s' ends writing", params["fileName"].c_str());
    auto tmpIt = params.find("tmpfilename");
    if (tmpIt == params.end()) return;

    std::string fileName = params["fileName"];
    // The destination folder travels percent-encoded by component; the file
    // name is the client's own, as it stands in the part's header.
    std::string target;
    std::string query = request().GetUrl().GetQuery().std();
    if (query.compare(0, 3, "to=") == 0) {
        std::optional<std::string> decoded = WSClientPath::decodeComponents(query.substr(3), false);
        if (!decoded) {
            uploadFailed(fileName + ": the destination folder is not a valid name");
            ::unlink(tmp.c_str());
            return;
        }
        target = *decoded;
    }
    std::string relative = target.empty() ? fileName : target + "/" + fileName;

    std::optional<std::string> destination;
    std::string first = relative.substr(0, relative.find('/'));
    if (fileName.size() > NAME_MAX) {
        uploadFailed(fileName.substr(0, 40) + "...: the file name is longer than " + std::to_string(NAME_MAX) + " bytes");
        ::unlink(tmp.c_str());
        return;
    }
    if (WSClientPath::hasControlCharacter(fileName)) {
        // A NUL or line break in a name would store the file under another one.
    } else if (first == "Sharing") {
        std::string rest = relative.find('/') == std::string::npos ? std::string() : relative.substr(relative.find('/') + 1);
        std::optional<std::string> dest = WSClientPath::resolve(lv::Sandbox::appGroupPath(), rest);
        if (dest && *dest != WSClientPath::resolveText(lv::Sandbox::appGroupPath(), "")) destination = dest;
    } else {
        std::optional<std::string> dest = WSClientPath::resolve(uploadFileRoot(), relative);
        if (dest && *dest != WSClientPath::resolveText(uploadFileRoot(), "")) destination = dest;
    }
    if (!destination) {
        lv::Log::warning(kTag, "upload destination outside the documents folder refused");
        uploadFailed(fileName + ": not a name inside the documents folder");
        ::unlink(tmp.c_str());
        return;
    }
    // An upload replaces a file, never a folder.
    bool moved = false;
    if (isDirectory(*destination)) {
        lv::Log::error(kTag, "moveItemAtPath failed: %s is a folder", destination->c_str());
        uploadFailed(fileName + ": a folder of that name exists");
    } else if (std::rename(tmp.c_str(), destination->c_str()) == 0) {
        moved = true;
    } else if (errno == EXDEV) {
        // Another file system (the shared container may be one): copied instead.
        std::error_code ec;
        std::filesystem::copy_file(tmp, *destination, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            lv::Log::error(kTag, "moveItemAtPath failed: %s", ec.message().c_str());
            uploadFailed(fileName + ": " + ec.message());
            std::filesystem::remove(*destination, ec);
        } else {
            moved = true;
        }
    } else {
        std::string reason = std::strerror(errno);
        lv::Log::error(kTag, "moveItemAtPath failed: %s", reason.c_str());
        uploadFailed(fileName + ": " + reason);
    }
    ::unlink(tmp.c_str());
    if (moved) ++filesStored_;
    lv::NotificationCenter::defaultCenter().postNotificationName(lv::NotificationName::UploadingFinished,
                                                                 lv::Value(*destination));
}

void WSHttpConnection::uploadFailed(const std::string& reason) { uploadFailures_.push_back(reason); }

void WSHttpConnection::partSkipped(const std::string& reason) {
    lv::Log::warning(kTag, "upload part passed over: %s", reason.c_str());
    skippedParts_.push_back(reason);
}

std::unique_ptr<HTTPResponse> WSHttpConnection::uploadResult() {
    if (uploadFailures_.empty() && filesStored_ > 0) return std::make_unique<HTTPDataResponse>("{\"success\": true}");
    // Nothing stored, or not all: say why.
    std::vector<std::string> why = uploadFailures_;
    if (why.empty()) {
        if (!requestBoundry)
            why = {"the upload is not a multipart/form-data body with a boundary"};
        else if (!boundarySeen_)
            why = {"no part of the body begins with its boundary"};
        else if (!skippedParts_.empty())
            why = skippedParts_;
        else
            why = {"the upload holds no file"};
    }
    std::string reasons;
    for (const auto& r : why) reasons += (reasons.empty() ? "" : "; ") + r;
    lv::Dictionary answer;
    answer.set("success", lv::Value(false));
    answer.set("error", lv::Value(lv::validUtf8(reasons)));
    return std::make_unique<HTTPDataResponse>(lv::Json::write(lv::Value(std::move(answer)), false));
}

void WSHttpConnection::parseFormBody() {
    std::string text = formBody_;
    formBody_.clear();
    postedParams.clear();
    std::size_t pos = 0;
    for (;;) {
        std::size_t amp = text.find('&', pos);
        std::string piece = text.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        std::size_t eq = piece.find('=');
        if (eq != std::string::npos && piece.find('=', eq + 1) == std::string::npos)
            postedParams[stringByDecodingURLFormat(piece.substr(0, eq))] = stringByDecodingURLFormat(piece.substr(eq + 1));
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    postedString = stringByDecodingURLFormat(text);
}

void WSHttpConnection::finishBody() {
    if (!requestBoundry) {
        if (!formTooLarge_) parseFormBody();
    } else if (fileOpen_) {
        // The body ended without the part's end marker: a cut-off upload
        // must not replace a good file, so the part is dropped.
        lv::Log::warning(kTag, "upload ended without its end marker; dropped");
        if (!tmpPath_.empty()) uploadFailed(params["fileName"] + ": the upload ended before the file was whole");
        dropFilePart();
        remainingData_.clear();
    } else if (!remainingData_.empty()) {
        std::string held = std::move(remainingData_);
        remainingData_.clear();
        parseParts(held, true);
        if (fileOpen_) {
            if (!tmpPath_.empty()) uploadFailed(params["fileName"] + ": the upload ended before the file was whole");
            dropFilePart();
        }
        remainingData_.clear();
    }
    lv::Log::info(kTag, "Finish body");
}

void WSHttpConnection::didBeginRequest() {
    // Form fields of an earlier request on the same connection must not
    // reach this one (a later GET of "delete" would delete again).
    dropFilePart();
    remainingData_.clear();
    params.clear();
    postedParams.clear();
    postedString.clear();
    formBody_.clear();
    formTooLarge_ = false;
    requestBoundry.reset();
    uploadFailures_.clear();
    skippedParts_.clear();
    filesStored_ = 0;
    boundarySeen_ = false;
}

void WSHttpConnection::bodyDidAbort() {
    dropFilePart();
    remainingData_.clear();
    formBody_.clear();
}
