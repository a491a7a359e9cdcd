#pragma once
// Descriptive data of a local audio file: title, artist, album and approximate
// duration from its information dictionary, and its embedded artwork.
// One thread at a time per object; artworksForFileAtPath from any thread.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/UIImage.h"

namespace lv {

class MDAudioFile {
public:
    using InfoDictionary = std::map<std::string, std::string>;

    // `fileURL`: a "file://" URL, or an absolute path (taken as that file's URL).
    // The information dictionary is read at once.
    explicit MDAudioFile(const std::string& fileURL);
    static MDAudioFile initWithPath(const std::string& fileURL) { return MDAudioFile(fileURL); }

    // "title" of the dictionary; else the URL's last "/" component, escapes kept.
    std::string title() const;
    std::string artist() const;
    std::string album() const;
    // "approximate duration in seconds" without its commas; 0 when missing.
    float duration() const;

    // The pictures stored in the file's tags that decode, in file order.
    static std::vector<UIImage> artworksForFileAtPath(const std::string& fileURL);

    const std::string& filePath() const { return filePath_; }
    void setFilePath(const std::string& fileURL) { filePath_ = fileURL; }
    const std::optional<InfoDictionary>& fileInfoDict() const { return fileInfoDict_; }
    void setFileInfoDict(std::optional<InfoDictionary> dict) { fileInfoDict_ = std::move(dict); }

    // The local path a file URL names.
    static std::string pathFromFileURL(const std::string& fileURL);

private:
    std::string value(const char* key) const;

    std::string filePath_;
    std::optional<InfoDictionary> fileInfoDict_;
};

} // namespace lv
