/*
 * Resolves the root folder once, on first use, and keeps its name in a global guarded by a mutex.
 * The folder getters go through sub(), which creates the root and then the requested subfolder,
 * and still return the path when creation fails. documentsPathName() only joins strings.
 */
#include "platform/foundation/Sandbox.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Log.h"

namespace lv {
namespace {

std::mutex gMutex;
std::string gRoot;  // empty: not resolved yet

std::string defaultRoot() {
    // A variable set to an empty string counts as unset. This one is used as it stands, while the
    // next gets "/lumivo" appended.
    if (const char* home = std::getenv("LUMIVO_HOME"); home && *home) return home;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/lumivo";
    const char* home = std::getenv("HOME");
    std::string h = home && *home ? home : "";
    if (h.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) h = pw->pw_dir;
    }
    if (h.empty()) h = "/tmp";
    return h + "/.local/share/lumivo";
}

std::string sub(const char* rel) {
    std::string path = Sandbox::root() + "/" + rel;
    Sandbox::ensureDirectory(path);
    return path;
}

} // namespace

bool Sandbox::ensureDirectory(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string partial;
    partial.reserve(path.size());
    // Creates one level per slash: "/a/b" makes "/a/" and then "/a/b". EEXIST is accepted because
    // parents usually exist already or another thread may have just made them; the final stat
    // rejects a plain file at the path.
    for (size_t i = 0; i < path.size(); ++i) {
        partial += path[i];
        if ((path[i] == '/' && i > 0) || i + 1 == path.size()) {
            if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
                Log::warning("Sandbox", "cannot create %s: errno %d", partial.c_str(), errno);
                return false;
            }
        }
    }
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
std::string rootName() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gRoot.empty()) gRoot = defaultRoot();
    return gRoot;
}
} // namespace

std::string Sandbox::root() {
    std::string r = rootName();
    ensureDirectory(r);
    return r;
}

void Sandbox::setRoot(const std::string& path) {
    std::lock_guard<std::mutex> lock(gMutex);
    // An empty path makes the next rootName() call read the environment again.
    gRoot = path;
}

std::string Sandbox::documentsPath() { return sub("Documents"); }
std::string Sandbox::documentsPathName() { return rootName() + "/Documents"; }
std::string Sandbox::libraryPath() { return sub("Library"); }
std::string Sandbox::cachesPath() { return sub("Library/Caches"); }
std::string Sandbox::preferencesPath() { return sub("Library/Preferences"); }
std::string Sandbox::temporaryPath() { return sub("tmp"); }
std::string Sandbox::appGroupPath() { return sub("AppGroup"); }

} // namespace lv
