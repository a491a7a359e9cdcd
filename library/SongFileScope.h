#pragma once
// While one lives on a thread, the music helper looks at a song's file once
// for the several things a browse answer asks of one song (its extension,
// twice, and the size it is served with), instead of a stat(2) for each:
// a page names hundreds of songs. Songs that follow each other in one folder
// are looked at from that folder, opened once for the answer. Open one per
// answer, on the stack; scopes nest (the outermost one holds what was looked at).
#include <string>

struct stat;

namespace lv {

class SongFileScope {
public:
    SongFileScope();
    ~SongFileScope();
    SongFileScope(const SongFileScope&) = delete;
    SongFileScope& operator=(const SongFileScope&) = delete;

    // stat(2) of `path`; inside a scope, the file last looked at is not
    // looked at again. Returns what stat(2) returns (0 on success).
    static int statFile(const std::string& path, struct stat& st);

private:
    bool outermost_;
};

} // namespace lv
