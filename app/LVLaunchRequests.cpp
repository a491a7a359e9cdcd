/*
 * Sorts a command line into quick actions, documents and links, then plays them to the application
 * delegate. Parse leaves other options in the argument list for its caller; deliver goes by kind,
 * not by command line order.
 */
#include "app/LVLaunchRequests.h"

#include <filesystem>

#include "app/LVAppDelegate.h"
#include "platform/foundation/Log.h"
#include "platform/ui/FileURL.h"

using namespace lv;

std::optional<LVLaunchRequests> LVLaunchRequests::Parse(std::vector<std::string>& args,
                                                        const std::string& workingFolder, std::string* error) {
    LVLaunchRequests requests;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--shortcut") {
            if (i + 1 >= args.size()) {
                if (error) *error = "--shortcut needs a type (ONE, TWO, THREE or FOUR)";
                return std::nullopt;
            }
            requests.shortcuts.push_back(args[++i]);
        } else if (a.rfind("--shortcut=", 0) == 0) {
            // 11 is the length of "--shortcut=", so "--shortcut=TWO" gives "TWO". The type itself
            // is not checked.
            requests.shortcuts.push_back(a.substr(11));
        } else if (a.rfind("http://", 0) == 0 || a.rfind("https://", 0) == 0) {
            requests.links.push_back(a);
        } else if (FileURL::isFileURL(a)) {
            requests.documents.push_back(a);
        } else if (a.size() > 1 && a[0] == '-') {
            // An unknown option is kept, not refused. A lone "-" is too short for this test and
            // becomes a document path.
            rest.push_back(a);
        } else if (!a.empty()) {
            std::filesystem::path p(a);
            // With the folder "/home/u", "docs/../a.pdf" becomes "/home/u/a.pdf".
            if (p.is_relative() && !workingFolder.empty()) p = std::filesystem::path(workingFolder) / p;
            std::string url = FileURL::fileURLWithPath(p.lexically_normal().string());
            if (url.empty()) {
                if (error) *error = "cannot open \"" + a + "\"";
                return std::nullopt;
            }
            requests.documents.push_back(url);
        }
    }
    // Reached only on success, so after an error the caller's arguments are unchanged.
    args = std::move(rest);
    return requests;
}

void LVLaunchRequests::deliver(LVAppDelegate& delegate) const {
    UIApplication& app = UIApplication::sharedApplication();
    for (const std::string& type : shortcuts) delegate.performActionForShortcutItem(app, {type, "", ""}, {});
    // A refused document is logged and the remaining requests still go out.
    for (const std::string& url : documents)
        if (!delegate.openURL(app, url)) Log::warning("Lumivo", "the document %s could not be opened", url.c_str());
    for (const std::string& link : links) delegate.continueUserActivity(app, {NSUserActivityTypeBrowsingWeb, link});
}
