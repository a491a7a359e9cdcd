#pragma once
// What a start's command line asks of the program besides the host's
// options: quick actions ("--shortcut ONE" ... "FOUR"), documents (paths,
// relative to the start's working folder, or file URLs) and web links
// (http and https addresses). The first start acts on its own once it has
// launched; a later start hands its command line to the running program,
// which acts on it the same way and comes to the front.
//
// Main thread only.
#include <optional>
#include <string>
#include <vector>

class LVAppDelegate;

struct LVLaunchRequests {
    std::vector<std::string> shortcuts;  // quick-action types
    std::vector<std::string> documents;  // file URLs
    std::vector<std::string> links;      // web addresses

    bool empty() const { return shortcuts.empty() && documents.empty() && links.empty(); }

    // Takes the requests out of `args`; nullopt with `error` set for an
    // option it does not know or a "--shortcut" without its type.
    static std::optional<LVLaunchRequests> Parse(std::vector<std::string>& args, const std::string& workingFolder,
                                                 std::string* error);
    // Hands each request to the delegate: a quick action, an opened
    // document, a web-browsing activity.
    void deliver(LVAppDelegate& delegate) const;
};
