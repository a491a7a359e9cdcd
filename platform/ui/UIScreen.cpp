/*
 * Holds the process-wide screen and device settings and reads the host's and system's names.
 * Getters and setters lock the object's own mutex, so other threads can read while the main thread
 * changes a value. The system strings are read from the system again at each call.
 */
#include "platform/ui/UIScreen.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

#include "platform/graphics/UIImage.h"

namespace lv {

namespace {

// A field of os-release, its quotes removed; empty when absent.
std::string OsReleaseField(const std::string& field) {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        // The second path is tried only when the first cannot be opened; a first file that lacks
        // the field gives an empty result.
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            // Comparing the equals sign too keeps a search for VERSION from matching a VERSION_ID
            // line.
            if (line.compare(0, field.size() + 1, field + "=") != 0) continue;
            std::string value = line.substr(field.size() + 1);
            // Quotes go only as a matching pair, and the length check keeps a lone quote from
            // counting as both ends.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
        return {};
    }
    return {};
}

} // namespace

UIScreen& UIScreen::mainScreen() {
    static UIScreen screen;
    return screen;
}

CGRect UIScreen::bounds() const {
    std::lock_guard lock(mutex_);
    return bounds_;
}

double UIScreen::scale() const {
    std::lock_guard lock(mutex_);
    return scale_;
}

void UIScreen::setBounds(CGRect bounds) {
    std::lock_guard lock(mutex_);
    bounds_ = bounds;
}

void UIScreen::setScale(double scale) {
    std::lock_guard lock(mutex_);
    if (scale > 0) scale_ = scale;
    // Runs with the mutex held, so it must not call back into scale() or bounds(): std::mutex is
    // not recursive.
    UIImage::setSymbolScale(scale_);
}

UIDevice& UIDevice::currentDevice() {
    static UIDevice device;
    return device;
}

UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() const {
    std::lock_guard lock(mutex_);
    return idiom_;
}

void UIDevice::setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) {
    std::lock_guard lock(mutex_);
    idiom_ = idiom;
}

std::string UIDevice::name() const {
    char host[256] = {0};
    // The last byte is kept back as the terminator, since gethostname need not write one when it
    // cuts a long name.
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
    return host;
}

std::string UIDevice::systemName() const {
    std::string name = OsReleaseField("NAME");
    return name.empty() ? "Linux" : name;
}

std::string UIDevice::systemVersion() const {
    std::string version = OsReleaseField("VERSION_ID");
    if (!version.empty()) return version;
    struct utsname u {};
    return uname(&u) == 0 ? std::string(u.release) : std::string();
}

} // namespace lv
