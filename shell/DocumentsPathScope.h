#pragma once
// While one lives on a thread, LVDataCenter::documentsPathForServerPath
// resolves each folder (the documents folder, the folder of the entries) once
// and an entry that is not a symbolic link by one look at it, instead of
// following every component of every path again: a page of a browse answer
// names hundreds of files of one folder. Open one per answer, on the stack;
// scopes nest (the outermost one holds what was resolved).
#include <string>

struct stat;

namespace lv {

class DocumentsPathScope {
public:
    // Open: an entry right in the documents folder that is checked is also
    // opened (never through a link), for a caller that serves it.
    enum class Entries { Look, Open };
    explicit DocumentsPathScope(Entries entries = Entries::Look);
    ~DocumentsPathScope();
    DocumentsPathScope(const DocumentsPathScope&) = delete;
    DocumentsPathScope& operator=(const DocumentsPathScope&) = delete;

    // The stat(2) of `path` when it is the entry documentsPathForServerPath
    // last looked at in this thread's scope and is not a link (so its lstat
    // is its stat); false otherwise, and the caller looks at the file itself.
    static bool statOfEntry(const std::string& path, struct stat& st);
    // The descriptor of `path` opened read-only when it was checked (a scope
    // that opens entries), with its fstat; the caller owns and closes it.
    // -1 when it was not opened, and the caller opens the file itself.
    static int takeOpenEntry(const std::string& path, struct stat& st);

private:
    bool outermost_;
};

} // namespace lv
