#pragma once
// The desktop's applications, as GIO knows them from the desktop entries and
// mimeapps.list of the XDG data and config folders: which one opens a URL by
// default (by its scheme; a file URL by the file's content type), every one
// that says it opens that type, and starting one on a URL.
//
// Tests may install another implementation (setShared) so that nothing is
// started. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv {

struct DesktopApplication {
    std::string identifier;  // the desktop entry's id, "org.example.App.desktop"
    std::string name;        // its display name
};

class DesktopApplications {
public:
    virtual ~DesktopApplications() = default;
    static DesktopApplications& shared();
    static void setShared(std::unique_ptr<DesktopApplications> applications);

    virtual std::optional<DesktopApplication> defaultApplicationForURL(const std::string& url);
    // The default first, then the others GIO lists for the type.
    virtual std::vector<DesktopApplication> applicationsForURL(const std::string& url);
    // Starts the application (the default one when `identifier` is empty) on
    // the URL; false with a reason in `error` when nothing could be started.
    virtual bool openURL(const std::string& url, const std::string& identifier, std::string* error);

    // The content type a URL is opened as: a file URL's file type (guessed
    // from its name when the file cannot be read); any other URL by its
    // scheme, "x-scheme-handler/<scheme>".
    static std::string contentTypeForURL(const std::string& url);
    // MIME type of a file name by its extension ("application/octet-stream" when unknown).
    static std::string mimeTypeForFileName(const std::string& name);
};

} // namespace lv
