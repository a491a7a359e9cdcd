#pragma once
// What the panel's source files share: its log tag, the media manager it
// drives, and the filling of its localized formats.
#include <string>
#include <vector>

#include "cast/LVMediaManager.h"

namespace lv::panel {

inline constexpr const char* kPanelTag = "controlPanel";

inline LVMediaManager& Manager() { return LVMediaManager::shareInstance(); }

// Fills a localized format's "%@" and "%d" in order; "%%" gives "%".
inline std::string Format(const std::string& format, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            char c = format[i + 1];
            if (c == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (c == '@' || c == 'd') {
                if (next < args.size()) out += args[next++];
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

} // namespace lv::panel
