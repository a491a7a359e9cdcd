#pragma once
// What a program's command line asks of the host: the device profile
// (--device phone|small|pad) and whether to run without a window
// (--headless). Options the host does not know are left to the program.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScreenModel.h"

namespace lv {

struct UIHostOptions {
    DeviceProfile profile = DeviceProfile::phone();
    bool headless = false;
    // Headless: where the key window's picture goes (empty: the sandbox's tmp/screens).
    std::string screensFolder;
    // Headless: the console's input (standard input unless told otherwise).
    int consoleFd = 0;

    // Reads --device and --headless out of `args` (the rest stays);
    // nothing and `error` set for a bad value.
    static std::optional<UIHostOptions> parse(std::vector<std::string>& args, std::string* error = nullptr);
    static std::optional<DeviceProfile> profileNamed(const std::string& name);
};

} // namespace lv
