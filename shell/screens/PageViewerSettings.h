#pragma once
// The addresses the page viewer and the help page use, kept in one place:
// the home page shown when the viewer is opened without an address, the URL
// scheme of the maker's companion application (opened by the system like our
// own "lumivo" links), and the help page for users whose first preferred
// language is Chinese and for all others. Tests point them at a local origin.
//
// Main thread only.
#include <string>

namespace lv {

struct PageViewerSettings {
    std::string defaultHomePage = "https://www.orvanta.com/lumivo/";
    std::string companionURLScheme = "orvantaremote";
    std::string helpPage = "https://www.orvanta.com/lumivo/help/";
    std::string helpPageChina = "https://www.orvanta.cn/lumivo/help/";

    static PageViewerSettings& shared();
};

} // namespace lv
