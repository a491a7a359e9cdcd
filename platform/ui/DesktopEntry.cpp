/*
 * Builds the desktop entry text and keeps the installed copy current. install asks for the folder
 * and the program path, lets Text compose the entry, and writes only when the file on disk
 * differs. Text passes each command argument through two escapings in a fixed order: ExecArgument
 * for the command line, then EntryValue for the file format. The functions keep no state between
 * calls; the results depend on the arguments, the environment and the file system.
 */
#include "platform/ui/DesktopEntry.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"

namespace lv {

namespace {

// A value of a string key: no line breaks, backslashes doubled.
std::string EntryValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Action identifiers may hold letters, digits and "-" only.
std::string ActionId(const std::string& type) {
    // The Actions list and the group headers both use this mapping, so they must keep calling it
    // alike: "app.play" gives "app-play" in both places.
    std::string out;
    for (char c : type)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-') ? c : '-';
    return out.empty() ? "-" : out;
}

} // namespace

std::string DesktopEntry::applicationsFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored and HOME decides instead.
    if (xdg && *xdg == '/') return std::string(xdg) + "/applications";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/applications";
}

std::string DesktopEntry::ExecArgument(const std::string& argument) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`=%";
    // An empty argument is quoted too, otherwise it would vanish from the command line.
    bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
    std::string out;
    for (char c : argument) {
        // A single percent sign would start a field code such as %U, so "50%" becomes "50%%"
        // inside quotes.
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    return quote ? "\"" + out + "\"" : out;
}

std::string DesktopEntry::Text(const std::string& name, const std::string& executable,
                               const std::vector<UIApplicationShortcutItem>& items) {
    // Quoted once and reused by the main entry and each action. A path /opt/a$b becomes
    // "/opt/a\$b" here, and EntryValue then doubles the backslash in the file.
    std::string exec = ExecArgument(executable);
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.4\n";
    text += "Name=" + EntryValue(name) + "\n";
    text += "Comment=" + EntryValue("Casts media to TVs on the local network") + "\n";
    text += "Exec=" + EntryValue(exec + " %U") + "\n";
    text += "Icon=lumivo\nTerminal=false\nCategories=AudioVideo;Player;\n";
    text += "MimeType=video/mp4;audio/mpeg;image/jpeg;image/png;application/pdf;\n";
    if (!items.empty()) {
        text += "Actions=";
        for (const auto& item : items) text += ActionId(item.type) + ";";
        text += "\n";
    }
    for (const auto& item : items) {
        text += "\n[Desktop Action " + ActionId(item.type) + "]\n";
        text += "Name=" + EntryValue(item.localizedTitle.empty() ? item.type : item.localizedTitle) + "\n";
        if (!item.iconName.empty()) text += "Icon=" + EntryValue(item.iconName) + "\n";
        text += "Exec=" + EntryValue(exec + " --shortcut " + ExecArgument(item.type)) + "\n";
    }
    return text;
}

std::string DesktopEntry::executablePath() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the bare name leaves the lookup to the launcher's search path.
    return ec ? std::string("lumivo") : p.string();
}

bool DesktopEntry::install(const std::string& name, const std::vector<UIApplicationShortcutItem>& items) {
    std::string folder = applicationsFolder();
    std::string text = Text(name, executablePath(), items);
    std::string path = folder + "/" + kFileName;
    // A missing or unreadable file counts as changed and falls through to the write.
    if (auto old = AtomicFile::read(path); old && *old == text) return true;
    if (!Sandbox::ensureDirectory(folder) || !AtomicFile::write(path, text)) {
        Log::warning("DesktopEntry", "cannot write the quick actions to %s", path.c_str());
        return false;
    }
    return true;
}

} // namespace lv
