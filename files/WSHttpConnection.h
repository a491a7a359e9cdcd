#pragma once
// One connection of the WiFi transfer server: routing of its requests to
// the "Web" pages and the documents folder (listing, thumbnails,
// downloads, renaming, new folders, deletion, sent text), digest
// authentication when a password is set, and the parsing of request bodies
// (form fields; multipart uploads streamed into temporary files and moved
// into the documents folder or the shared container behind "Sharing").
//
// Threads: every method runs on the connection's thread; notifications
// ("UploadingStarted", "UploadingProgress", "UploadingFinished",
// "HttpTextReceived") are posted there.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webserver/HTTPConnection.h"

class WSHttpConnection : public HTTPConnection {
public:
    // Form bodies are gathered whole up to this size (413 beyond).
    static constexpr std::size_t kMaxFormBody = 1024 * 1024;

    explicit WSHttpConnection(HTTPServer& server);
    ~WSHttpConnection() override;

    bool supportsMethod(const std::string& method, const std::string& path) override;
    bool isPasswordProtected(const std::string& path) override;
    std::string realm() override;
    std::optional<std::string> passwordForUser(const std::string& user) override;
    std::unique_ptr<HTTPResponse> httpResponseForMethod(const std::string& method, const std::string& uri) override;

    void prepareForBodyWithSize(std::uint64_t contentLength) override;
    void processBodyData(std::string_view piece) override;
    void finishBody() override;
    void bodyDidAbort() override;
    void didBeginRequest() override;

    // Routes (each takes the decoded URI or value; null answers 404).
    std::unique_ptr<HTTPResponse> httpResponseForUploads(const std::string& uri);
    std::unique_ptr<HTTPResponse> httpResponseForUpload(const std::string& uri);
    std::unique_ptr<HTTPResponse> httpResponseForSendText(const std::string& uri);
    std::unique_ptr<HTTPResponse> httpResponseForDownload(const std::string& value);
    // The values every page gets; returns the display name.
    std::string fillReplacementDict(std::map<std::string, std::string>& dict);
    static std::string uploadFileRoot();
    // "+" to spaces, then percent escapes decoded.
    static std::string stringByDecodingURLFormat(const std::string& text);

    // Multipart parsing.
    // First position at or after `from` where `needle` occurs in `data`, or -1.
    static long findBoundry(std::string_view needle, std::string_view data, std::size_t from);
    void handleMultipartData(std::string_view part, bool lastOfData);
    // Whether a part's header block names a file (a quoted name and a quoted file name).
    static bool isFilePartHeader(const std::string& header);
    void handleMultipartFileData(std::string_view data);
    void fileFinishedWriting();

    // Breadcrumb links of a relative path ("" for the root).
    static std::string crumbsForPath(const std::string& relative, bool skipEmpty);

    // Body state of the current request.
    std::string postedString;
    std::map<std::string, std::string> postedParams;
    std::map<std::string, std::string> params;
    std::optional<std::string> requestBoundry;
    std::string userAgent;

private:
    std::unique_ptr<HTTPResponse> folderPage(const std::string& relative);
    std::unique_ptr<HTTPResponse> listing(const std::string& uri);
    std::unique_ptr<HTTPResponse> thumbnail(const std::string& relative);
    std::unique_ptr<HTTPResponse> folderCommand();
    void deleteItems(const std::string& items);
    std::string pagePath(const char* name) const;
    // The still-encoded value of `key` in the request target's query ("" when absent).
    std::string rawQueryValue(const std::string& key) const;
    // The answer of the upload route: what the body's file parts came to.
    std::unique_ptr<HTTPResponse> uploadResult();
    void uploadFailed(const std::string& reason);
    void partSkipped(const std::string& reason);

    void parseParts(std::string_view data, bool atEnd);
    void parseFormBody();
    void openFilePart(const std::string& fileName);
    void dropFilePart();
    void writeToFile(std::string_view bytes);

    // The request target as sent (still percent-encoded).
    std::string rawTarget_;
    // Reasons of the file parts of this body that could not be stored.
    std::vector<std::string> uploadFailures_;
    // Why parts of this body were passed over (said when nothing was stored).
    std::vector<std::string> skippedParts_;
    // Files of this body moved into place.
    std::size_t filesStored_ = 0;
    // Whether any boundary of the body was found.
    bool boundarySeen_ = false;

    // Multipart state.
    bool fileOpen_ = false;
    int tmpUploadFileHandle_ = -1;
    std::string tmpPath_;
    std::string remainingData_;
    std::string formBody_;
    bool formTooLarge_ = false;
    std::uint64_t bodyLength_ = 0;
    std::uint64_t bodyReceived_ = 0;
};
