#pragma once
// A new file written under a temporary name beside its final one and moved
// there only when complete, so that no reader ever sees a partial file under
// the final name and a failed or crashed write leaves that name as it was.
// The temporary file is made (empty) at once and removed when the object
// goes without commit(). Move-only; one thread at a time.
#include <string>

namespace lv {

class TemporaryFile {
public:
    // A hidden name in the folder of `finalPath`. valid() is false when no
    // file could be made there.
    explicit TemporaryFile(std::string finalPath);
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    bool valid() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    const std::string& finalPath() const { return finalPath_; }
    // Renames the file over the final name (replacing a file there).
    bool commit();
    // Removes the temporary file now.
    void discard();

private:
    std::string finalPath_;
    std::string path_;
};

} // namespace lv
