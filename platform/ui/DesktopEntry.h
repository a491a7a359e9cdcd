#pragma once
// The home-screen quick actions of the desktop: a desktop entry for the
// program in the user's applications folder ($XDG_DATA_HOME/applications,
// by default ~/.local/share/applications), with one action per shortcut
// item that starts the program with "--shortcut" and the item's type. The
// running program gets that start's command line (AppInstance) and treats
// it as the chosen quick action.
//
// Main thread only.
#include <string>
#include <vector>

#include "platform/ui/UIApplication.h"

namespace lv {

class DesktopEntry {
public:
    static constexpr const char* kFileName = "org.lumivo.Lumivo.desktop";

    // The user's applications folder.
    static std::string applicationsFolder();
    // The entry's text: the program `executable`, named `name`, its actions in order.
    static std::string Text(const std::string& name, const std::string& executable,
                            const std::vector<UIApplicationShortcutItem>& items);
    // One argument of an Exec line, quoted when it needs to be.
    static std::string ExecArgument(const std::string& argument);
    // Writes the entry for this program (atomically, only when it changed);
    // false with the reason logged when it cannot be written.
    static bool install(const std::string& name, const std::vector<UIApplicationShortcutItem>& items);
    // This program's path (/proc/self/exe).
    static std::string executablePath();
};

} // namespace lv
