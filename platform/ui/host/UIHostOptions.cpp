/*
 * Sorts the command line into host options and the program's own arguments, which keep their
 * order. The caller's list is replaced only after everything parsed, so a bad value leaves it as
 * it was.
 */
#include "platform/ui/host/UIHostOptions.h"

namespace lv {

std::optional<DeviceProfile> UIHostOptions::profileNamed(const std::string& name) {
    if (name == "phone") return DeviceProfile::phone();
    if (name == "small") return DeviceProfile::smallPhone();
    if (name == "pad") return DeviceProfile::pad();
    return std::nullopt;
}

std::optional<UIHostOptions> UIHostOptions::parse(std::vector<std::string>& args, std::string* error) {
    UIHostOptions options;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string device;
        if (a == "--headless") {
            options.headless = true;
            continue;
        }
        if (a == "--device") {
            if (i + 1 >= args.size()) {
                if (error) *error = "--device needs phone, small or pad";
                return std::nullopt;
            }
            // Takes the next argument whatever it is: "--device --headless" fails as an unknown
            // device.
            device = args[++i];
        } else if (a.rfind("--device=", 0) == 0) {
            // 9 is the length of "--device="; with nothing after it the name is empty and refused
            // below.
            device = a.substr(9);
        } else {
            rest.push_back(a);
            continue;
        }
        auto profile = profileNamed(device);
        if (!profile) {
            if (error) *error = "unknown device \"" + device + "\" (phone, small or pad)";
            return std::nullopt;
        }
        // When the option is repeated, the last device wins.
        options.profile = *profile;
    }
    args = std::move(rest);
    return options;
}

} // namespace lv
