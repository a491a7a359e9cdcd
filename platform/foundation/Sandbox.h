#pragma once
// The application's sandbox folders, all under one root: $LUMIVO_HOME, else
// "$XDG_DATA_HOME/lumivo" (default ~/.local/share/lumivo). Each folder is
// created on first use. Thread-safe.
#include <string>

namespace lv {

class Sandbox {
public:
    static std::string root();
    static std::string documentsPath();     // <root>/Documents
    static std::string libraryPath();       // <root>/Library
    static std::string cachesPath();        // <root>/Library/Caches
    static std::string preferencesPath();   // <root>/Library/Preferences
    static std::string temporaryPath();     // <root>/tmp
    static std::string appGroupPath();      // <root>/AppGroup (the folder shared with the application group)
    // documentsPath's path without looking at the disk or creating anything:
    // for readers that only follow a path into it (a file request).
    static std::string documentsPathName();

    // Tests point the sandbox at a fresh folder; an empty path returns to the default.
    static void setRoot(const std::string& path);

    // mkdir -p; true when the folder exists afterwards.
    static bool ensureDirectory(const std::string& path);
};

} // namespace lv
