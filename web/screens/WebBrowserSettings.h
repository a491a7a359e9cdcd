#pragma once
// The browser's built-in addresses, kept in one place: the home page used
// when the remote configuration names none (one for the China region, one
// for everyone else), the video-search templates the address field fills
// with an encoded query ("%@"), and the host of the cloud-drive site whose
// pages get "modify_baidu_page();" after each load. Tests point them at a
// local origin.
//
// Main thread only.
#include <string>

namespace lv {

struct WebBrowserSettings {
    std::string DefaultHomePage = "https://m.youtube.com/";
    std::string DefaultHomePageChina = "https://m.bilibili.com/";
    std::string SearchUrlTemplate = "https://m.youtube.com/results?search_query=%@";
    std::string SearchUrlTemplateChina = "https://m.bilibili.com/search?keyword=%@";
    std::string cloudDriveHost = "pan.baidu.com";
    // The application's web page that shared video links point at: a link of
    // our web domain that the application also opens itself.
    std::string SharePageUrl = "https://lumivo.app/share/web";

    static WebBrowserSettings& shared();
    const std::string& defaultHomePage(bool china) const { return china ? DefaultHomePageChina : DefaultHomePage; }
    const std::string& searchUrlTemplate(bool china) const { return china ? SearchUrlTemplateChina : SearchUrlTemplate; }
};

} // namespace lv
