/*
 * Answers which applications open a URL, and launches them, through GIO. A URL is first reduced to
 * a content type or a scheme, which GIO then matches to installed applications. The methods go
 * through a replaceable shared object, while the type helpers are static and work without it. GIO
 * hands back references and lists that the caller must release, so GRef or an explicit free
 * accompanies each lookup.
 */
#include "platform/ui/DesktopApplications.h"

#include <gio/gio.h>

#include "platform/foundation/Log.h"
#include "platform/ui/FileURL.h"

namespace lv {

namespace {

// Returning the owning pointer by reference lets setShared() swap the object. The swap destroys
// the old one, so a reference from shared() must not be kept across it.
std::unique_ptr<DesktopApplications>& instance() {
    static std::unique_ptr<DesktopApplications> shared = std::make_unique<DesktopApplications>();
    return shared;
}

struct GObjectDeleter {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectDeleter>;

DesktopApplication describe(GAppInfo* info) {
    DesktopApplication app;
    // GIO may return null for an id, and a std::string cannot be assigned from null, so the field
    // stays empty.
    if (const char* id = g_app_info_get_id(info)) app.identifier = id;
    if (const char* name = g_app_info_get_display_name(info)) app.name = name;
    return app;
}

// The caller owns the returned reference. Null means that no type or scheme could be found, or
// that no default is set.
GAppInfo* defaultFor(const std::string& url) {
    if (FileURL::isFileURL(url)) {
        std::string type = DesktopApplications::contentTypeForURL(url);
        return type.empty() ? nullptr : g_app_info_get_default_for_type(type.c_str(), FALSE);
    }
    std::string scheme = FileURL::scheme(url);
    if (scheme.empty()) return nullptr;
    return g_app_info_get_default_for_uri_scheme(scheme.c_str());
}

// Looks only among applications registered for the URL's type, so an installed application that
// does not claim the type is not found. The caller owns the result.
GAppInfo* byIdentifier(const std::string& url, const std::string& identifier) {
    GList* all = g_app_info_get_all_for_type(DesktopApplications::contentTypeForURL(url).c_str());
    GAppInfo* found = nullptr;
    for (GList* l = all; l; l = l->next) {
        auto* info = G_APP_INFO(l->data);
        const char* id = g_app_info_get_id(info);
        // Takes a reference of its own, because freeing the list below drops the one held by each
        // element.
        if (!found && id && identifier == id) found = G_APP_INFO(g_object_ref(info));
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

} // namespace

DesktopApplications& DesktopApplications::shared() { return *instance(); }

void DesktopApplications::setShared(std::unique_ptr<DesktopApplications> applications) {
    // Passing null puts the GIO-backed implementation back, which is how a test can undo its
    // replacement.
    instance() = applications ? std::move(applications) : std::make_unique<DesktopApplications>();
}

std::string DesktopApplications::mimeTypeForFileName(const std::string& name) {
    // No file data is passed, so the guess rests on the name alone and the file need not exist.
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
    std::string out = "application/octet-stream";
    if (type) {
        if (gchar* mime = g_content_type_get_mime_type(type)) {
            out = mime;
            g_free(mime);
        }
        g_free(type);
    }
    return out;
}

std::string DesktopApplications::contentTypeForURL(const std::string& url) {
    if (auto path = FileURL::path(url)) {
        GRef<GFile> file(g_file_new_for_path(path->c_str()));
        // The query fails when the file is missing or unreadable; info is then null and the name
        // decides below.
        GRef<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                               G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
        if (info) {
            if (const char* type = g_file_info_get_content_type(info.get())) return type;
        }
        gchar* type = g_content_type_guess(path->c_str(), nullptr, 0, nullptr);
        std::string out = type ? type : "";
        g_free(type);
        return out;
    }
    std::string scheme = FileURL::scheme(url);
    return scheme.empty() ? std::string() : "x-scheme-handler/" + scheme;
}

std::optional<DesktopApplication> DesktopApplications::defaultApplicationForURL(const std::string& url) {
    GRef<GAppInfo> info(defaultFor(url));
    if (!info) return std::nullopt;
    return describe(info.get());
}

std::vector<DesktopApplication> DesktopApplications::applicationsForURL(const std::string& url) {
    std::vector<DesktopApplication> out;
    // The default goes in first so that it leads the list, even when the lookup by type does not
    // return it.
    if (auto def = defaultApplicationForURL(url)) out.push_back(*def);
    std::string type = contentTypeForURL(url);
    if (type.empty()) return out;
    GList* all = g_app_info_get_all_for_type(type.c_str());
    for (GList* l = all; l; l = l->next) {
        DesktopApplication app = describe(G_APP_INFO(l->data));
        // Skips the default when it turns up again. With no default, the first application listed
        // takes the front place and is compared instead.
        if (!out.empty() && out.front().identifier == app.identifier) continue;
        out.push_back(app);
    }
    g_list_free_full(all, g_object_unref);
    return out;
}

bool DesktopApplications::openURL(const std::string& url, const std::string& identifier, std::string* error) {
    // Both lookups return an owned reference, which GRef releases on each way out.
    GRef<GAppInfo> info(identifier.empty() ? defaultFor(url) : byIdentifier(url, identifier));
    if (!info) {
        // Names the scheme, as in "mailto:", or the whole URL when it has no scheme.
        if (error) *error = "no application opens " + (FileURL::scheme(url).empty() ? url : FileURL::scheme(url) + ":");
        return false;
    }
    // A one-element list on the stack is enough: GIO only reads it during the call and does not
    // take ownership, so neither the node nor the string is freed.
    GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
    GError* err = nullptr;
    bool ok = g_app_info_launch_uris(info.get(), &uris, nullptr, &err);
    if (!ok) {
        if (error) *error = err ? err->message : "launch failed";
        Log::warning("apps", "cannot start %s on %s: %s", g_app_info_get_id(info.get()), url.c_str(),
                     err ? err->message : "unknown error");
    }
    // The message has been copied into error by now, so the GError can be released.
    if (err) g_error_free(err);
    return ok;
}

} // namespace lv
