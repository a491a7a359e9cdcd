#pragma once
// The device's screen and idiom: what sizes in the application depend on.
// Defaults to a phone (390 x 844 points at scale 3); other devices are set
// through ScreenModel.
//
// Read from any thread (thumbnails are made on server threads); set on the main thread.
#include <mutex>
#include <string>

#include "platform/graphics/Geometry.h"

namespace lv {

enum class UIUserInterfaceIdiom { Phone = 0, Pad = 1 };

class UIScreen {
public:
    static UIScreen& mainScreen();

    // In points, for the current interface orientation (width and height swap in landscape).
    CGRect bounds() const;
    double scale() const;

    void setBounds(CGRect bounds);
    void setScale(double scale);

private:
    mutable std::mutex mutex_;
    CGRect bounds_{{0, 0}, {390, 844}};
    double scale_ = 3;
};

class UIDevice {
public:
    static UIDevice& currentDevice();

    UIUserInterfaceIdiom userInterfaceIdiom() const;
    // The device's name: the host name.
    std::string name() const;
    // The system's name and version: NAME and VERSION_ID of os-release
    // (/etc/os-release, else /usr/lib/os-release); "Linux" and the kernel's
    // release when it names none.
    std::string systemName() const;
    std::string systemVersion() const;
    void setUserInterfaceIdiom(UIUserInterfaceIdiom idiom);

private:
    mutable std::mutex mutex_;
    UIUserInterfaceIdiom idiom_ = UIUserInterfaceIdiom::Phone;
};

} // namespace lv
