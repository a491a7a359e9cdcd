// Routing, authentication and the pages of the WiFi transfer server.
#include "files/WSHttpConnection.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "files/WSClientPath.h"
#include "files/WSHtml.h"
#include "files/WSPasswordStore.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/kit/NPT_Url.h"
#include "platform/webserver/HTTPDataResponse.h"
#include "platform/webserver/HTTPFileResponse.h"
#include "platform/webserver/HTTPRedirectResponse.h"
#include "platform/webserver/HTTPServer.h"
#include "platform/webserver/HTTPTemplateResponse.h"
#include "shell/LVDataCenter.h"
#include "shell/NotificationNames.h"
#include "shell/SettingsKeys.h"

namespace {

// Answers each request by matching its path against a fixed order of routes, then building a
// filled page template, a file from the documents folder, a redirect or a short status reply.
// httpResponseForMethod keeps the request target as sent in rawTarget_, and the route methods take
// their query values from there, because the path they receive is already decoded. Posted fields
// and upload results must already have been gathered by the body parser, since the delete,
// send-text and upload-result routes only read them. Names supplied by a client become file paths
// through WSClientPath, and a null response answers 404.
constexpr const char* kWebPageTextKeys[] = {
    "H_HOME",       "H_AddFiles", "H_DropFiles",   "H_UPLOAD_FILES",   "H_UPLOADED_FILES",
    "H_CheckAll",   "H_DELETE",   "H_NEW_FOLDER",  "H_UPLOAD",         "H_SENDTEXT",
    "H_SENDTEXT_TITLE", "H_SENDTEXT_SEND", "OPT_CONTACT"};

// A string shorter than the prefix compares unequal, so it needs no length check of its own.
bool startsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

} // namespace

WSHttpConnection::WSHttpConnection(HTTPServer& server) : HTTPConnection(server) {}

// A connection that goes away in the middle of an upload still holds an open temporary file;
// dropping the part closes and unlinks it.
WSHttpConnection::~WSHttpConnection() { dropFilePart(); }

std::string WSHttpConnection::uploadFileRoot() { return lv::LVDataCenter::docPath(); }

// The order matters: "+" must become a space before the escapes are decoded, or an encoded plus
// would be lost. "a%2Bb+c" first becomes "a%2Bb c" and then "a+b c".
std::string WSHttpConnection::stringByDecodingURLFormat(const std::string& text) {
    std::string plus = text;
    for (char& ch : plus)
        if (ch == '+') ch = ' ';
    return NPT_Uri::PercentDecode(plus.c_str()).std();
}

// POST is accepted on every path, as forms and uploads need it; other methods are left to the base
// class.
bool WSHttpConnection::supportsMethod(const std::string& method, const std::string& path) {
    return method == "POST" || HTTPConnection::supportsMethod(method, path);
}

// The path is ignored: one password covers the whole server, and an empty one turns authentication
// off.
bool WSHttpConnection::isPasswordProtected(const std::string&) { return !WSPasswordStore::password().empty(); }

// The realm is part of what a digest client hashes, so changing the device name also changes the
// digest it has to send.
std::string WSHttpConnection::realm() {
    return "Lumivo@" + lv::UserDefaults::standard().stringForKey(lv::SettingsKey::DeviceName);
}

// Gives no password when none is set or when the user name differs from the configured one, so an
// empty password is never handed out as a valid one.
std::optional<std::string> WSHttpConnection::passwordForUser(const std::string& user) {
    std::string configured = lv::UserDefaults::standard().stringForKey(lv::SettingsKey::Username);
    std::string password = WSPasswordStore::password();
    if (password.empty() || user != configured) return std::nullopt;
    return password;
}

// No separator is added, so the name must start with a slash.
std::string WSHttpConnection::pagePath(const char* name) const { return server().documentRoot() + name; }

// Sets the defaults shared by the pages. Callers run it first and then overwrite PAGE_TITLE with
// their own. The returned display name is not escaped, so a caller must escape it before putting
// it into a page.
std::string WSHttpConnection::fillReplacementDict(std::map<std::string, std::string>& dict) {
    std::string displayName = lv::Bundle::mainBundle().displayName();
    std::string deviceName = lv::UserDefaults::standard().stringForKey(lv::SettingsKey::DeviceName);
    dict["PAGE_TITLE"] = WSHtml::escape(displayName + " (" + deviceName + ")");
    for (const char* key : kWebPageTextKeys) dict[key] = lv::NSLocalizedString(key);
    return displayName;
}

// Builds one link per component, each leading one level deeper: "a/b" gives "a" linking to
// /uploads/a and "b" linking to /uploads/a/b. With skipEmpty, "/a//b" gives the same two crumbs.
std::string WSHttpConnection::crumbsForPath(const std::string& relative, bool skipEmpty) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
        std::size_t slash = relative.find('/', pos);
        parts.push_back(relative.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    // The loop pushes at least one part even for an empty path, so front() is valid. Both "" and
    // "/" have an empty first part and yield no crumbs, which is how the root folder is shown.
    if (!skipEmpty && parts.front().empty()) return {};
    std::string link = "/uploads";
    std::string text;
    for (const auto& c : parts) {
        if (skipEmpty && c.empty()) continue;
        // The link grows in raw form and is encoded afresh for each crumb; storing the encoded
        // text back would encode the parent folders twice.
        link += "/" + c;
        text += "<span>>></span><a href=\"" + WSHtml::escape(WSHtml::encodePath(link)) + "\">" + WSHtml::escape(c) +
                "</a>";
    }
    return text;
}

std::unique_ptr<HTTPResponse> WSHttpConnection::httpResponseForMethod(const std::string& method,
                                                                      const std::string& uri) {
    // This comes before all routing because the parser has discarded the oversized body, and no
    // route should act on a request whose fields are gone. The flag is cleared by didBeginRequest.
    if (formTooLarge_) {
        auto r = std::make_unique<HTTPDataResponse>("");
        r->status = 413;
        return r;
    }
    std::string target = uri == "/" ? std::string("/index.html") : uri;
    std::optional<std::string> mapped = filePathForURI(target);
    if (!mapped) return nullptr;
    // Trailing slashes are removed so that the remainder keeps its leading one: root "/srv/Web/"
    // and mapped path "/srv/Web/index.html" give "/index.html".
    std::string root = server().documentRoot();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The min keeps substr from throwing when the mapped path is shorter than the root.
    std::string relMapped = mapped->substr(std::min(root.size(), mapped->size()));
    // Routes are told by the path; queries and names are split on the raw
    // text first and each piece decoded after, so that "&", "=", "," or "?"
    // inside a name never splits it.
    rawTarget_ = target;
    std::string rawPath = target.substr(0, target.find('?'));
    std::string decodedPath = stringByDecodingURLFormat(rawPath);

    // "/uploads" has to be tested before "/upload" further down, which is a prefix of it and would
    // take these requests too. The front page is served here as well, as the page of the root
    // folder.
    if (relMapped == "/index.html" || startsWith(decodedPath, "/uploads")) return httpResponseForUploads(decodedPath);
    // Searched in the raw target, as the decoded path no longer has a query. The 14 is the length
    // of "download?file=".
    if (auto at = target.find("download?file="); at != std::string::npos) {
        std::optional<std::string> value = WSClientPath::decodeComponents(target.substr(at + 14), true);
        if (!value) return nullptr;
        return httpResponseForDownload(*value);
    }
    // Deletion needs posted fields, so merely opening such an address removes nothing. The
    // redirect is sent whether or not an "items" field was among them.
    if (contains(decodedPath, "delete") && !postedParams.empty()) {
        auto items = postedParams.find("items");
        if (items != postedParams.end()) deleteItems(items->second);
        return std::make_unique<HTTPRedirectResponse>("/");
    }
    // This route receives the whole decoded target, query included, because it tells sending from
    // showing the form by "?send".
    if (startsWith(decodedPath, "/sendtext")) return httpResponseForSendText(stringByDecodingURLFormat(target));
    if (startsWith(decodedPath, "/upload")) return httpResponseForUpload(decodedPath);
    return HTTPConnection::httpResponseForMethod(method, target);
}

// Compares each piece with the key and its "=", so "to" does not match "tom=1". For
// "?a=1&to=x%26y" the key "to" gives "x%26y", still encoded for the caller to decode. The first
// match wins.
std::string WSHttpConnection::rawQueryValue(const std::string& key) const {
    std::string query = rawTarget_.find('?') == std::string::npos ? std::string()
                                                                  : rawTarget_.substr(rawTarget_.find('?') + 1);
    std::size_t pos = 0;
    for (;;) {
        std::size_t amp = query.find('&', pos);
        std::string piece = query.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
        if (piece.compare(0, key.size() + 1, key + "=") == 0) return piece.substr(key.size() + 1);
        if (amp == std::string::npos) break;
        pos = amp + 1;
    }
    return {};
}

std::unique_ptr<HTTPResponse> WSHttpConnection::httpResponseForUploads(const std::string& uri) {
    // rawTarget_ is empty until httpResponseForMethod has run, so a direct call falls back to the
    // given URI.
    const std::string& raw = rawTarget_.empty() ? uri : rawTarget_;
    if (auto at = raw.find("/uploads?thumb="); at != std::string::npos) {
        std::optional<std::string> relative = WSClientPath::decodeComponents(raw.substr(at + 15), true);
        // A value that does not decode is replaced by a control character, not by an empty string,
        // since an empty path names the documents folder itself.
        return thumbnail(relative ? *relative : std::string("\x01"));
    }
    if (contains(raw, "/uploads/getlist?")) return listing(raw);
    if (contains(raw, "/uploads/dir")) return folderCommand();
    // The body was already handled piece by piece; this only reports what the parser counted and
    // recorded.
    if (contains(raw, "/uploads/uploadfile")) return uploadResult();

    // Reduces the path to one relative to the documents folder: "/uploads/a/b" loses its
    // 8-character prefix, then the slash, leaving "a/b". The front page arrives as "/index.html"
    // and ends as "/", the root.
    std::string relative = uri.substr(0, uri.find('?'));
    if (auto at = relative.find("/uploads"); at != std::string::npos) relative.erase(at, 8);
    if (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
    if (relative == "index.html") relative = "/";
    std::optional<std::string> path = WSClientPath::resolve(uploadFileRoot(), relative);
    if (!path) return nullptr;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return nullptr;
    if (S_ISDIR(st.st_mode)) return folderPage(relative);
    auto r = std::make_unique<HTTPFileResponse>(*path);
    r->fromClients = true;
    return r;
}

// Fills the index template for one folder. The relative path comes from the request, so it is
// escaped before it enters the page.
std::unique_ptr<HTTPResponse> WSHttpConnection::folderPage(const std::string& relative) {
    std::map<std::string, std::string> dict;
    std::string displayName = fillReplacementDict(dict);
    std::string title = lv::NSLocalizedString("H_UPLOADED_FILES");
    dict["HOME_TITLE"] = title;
    dict["PAGE_TITLE"] = WSHtml::escape(displayName) + " - " + title;
    dict["PAGE_CRUMBS"] = crumbsForPath(relative, false);
    dict["CONTENT"] = "";
    dict["UPLOAD_PATH"] = WSHtml::escape(relative);
    return std::make_unique<HTTPTemplateResponse>(pagePath("/index.html"), "%%", std::move(dict));
}

std::unique_ptr<HTTPResponse> WSHttpConnection::httpResponseForUpload(const std::string& uri) {
    std::map<std::string, std::string> dict;
    std::string displayName = fillReplacementDict(dict);
    dict["PAGE_TITLE"] = WSHtml::escape(displayName) + " - " + lv::NSLocalizedString("H_UPLOAD_FILES");
    std::string target;
    // A missing or undecodable destination leaves the target empty, and the page then shows no
    // crumbs.
    if (uri.find("to=") != std::string::npos || rawTarget_.find("to=") != std::string::npos)
        target = WSClientPath::decodeComponents(rawQueryValue("to"), true).value_or("");
    dict["TARGET_DIR"] = WSHtml::escape(target);
    dict["PAGE_CRUMBS"] = target.empty() ? std::string() : crumbsForPath(target, true);
    return std::make_unique<HTTPTemplateResponse>(pagePath("/upload.html"), "%%", std::move(dict));
}

// Serves both halves of the feature: a post to "?send" passes the "stext" field on as a
// notification and gets a short result, while other requests get the form page.
std::unique_ptr<HTTPResponse> WSHttpConnection::httpResponseForSendText(const std::string& uri) {
    if (contains(uri, "/sendtext?send") && !postedParams.empty()) {
        auto text = postedParams.find("stext");
        if (text != postedParams.end())
            lv::NotificationCenter::defaultCenter().postNotificationName(lv::NotificationName::HttpTextReceived,
                                                                         lv::Value(text->second));
        return std::make_unique<HTTPDataResponse>("{result:'success'}");
    }
    std::map<std::string, std::string> dict;
    std::string displayName = fillReplacementDict(dict);
    dict["PAGE_TITLE"] = WSHtml::escape(displayName) + " - " + lv::NSLocalizedString("H_SENDTEXT");
    dict["PAGE_CRUMBS"] = "";
    return std::make_unique<HTTPTemplateResponse>(pagePath("/sendtext.html"), "%%", std::move(dict));
}

// Takes an already decoded value and keeps what follows the first "uploads/": "/uploads/a/b.txt"
// gives "a/b.txt".
std::unique_ptr<HTTPResponse> WSHttpConnection::httpResponseForDownload(const std::string& value) {
    auto at = value.find("uploads/");
    if (at == std::string::npos) return nullptr;
    std::optional<std::string> path = WSClientPath::resolve(uploadFileRoot(), value.substr(at + 8));
    if (!path) return nullptr;
    struct stat st {};
    // Only regular files can be downloaded; a folder answers 404 just as a missing file does.
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    auto r = std::make_unique<HTTPFileResponse>(*path);
    r->forDownload = true;
    r->fromClients = true;
    return r;
}

void WSHttpConnection::deleteItems(const std::string& items) {
    std::string root = uploadFileRoot();
    // The root goes through the same resolve as the items, so the two can be compared as plain
    // strings below.
    std::optional<std::string> docs = WSClientPath::resolve(root, "");
    // The list keeps its comma form; each name in it is percent-encoded by
    // component, so a comma inside a name never splits it.
    for (const std::string& piece : WSClientPath::decodeList(items)) {
        // An empty piece or "." names the documents folder itself, and
        // "Sharing" the shared container's link: neither is ever removed.
        std::optional<std::string> path = WSClientPath::resolve(root, piece);
        if (path && *path != *docs && *path != *docs + "/Sharing") {
            std::error_code ec;
            // Removes a folder with all its contents. The error_code form does not throw on a file
            // system error, so one failed item is logged and the rest of the list is still
            // handled.
            std::filesystem::remove_all(*path, ec);
            if (ec) lv::Log::info("WiFiTransfer", "cannot delete %s: %s", piece.c_str(), ec.message().c_str());
        }
    }
}
