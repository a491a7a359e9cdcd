#pragma once
// Temporary folders and an independent image reader for image tests.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lv::test {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lumivo-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs Debian's python3 (with PIL) on `script`; returns its standard output,
// or "ERROR" when it fails.
inline std::string runPython(const std::string& script, const TempDir& dir) {
    std::string scriptPath = dir.file("probe.py");
    {
        std::ofstream out(scriptPath);
        out << script;
    }
    std::string cmd = "/usr/bin/python3 " + scriptPath + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "ERROR";
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int rc = pclose(p);
    if (rc != 0) return "ERROR " + out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Writes, with PIL, a JPEG stored as `width` x `height` pixels whose left
// `redWidth` columns are red and the rest blue, tagged EXIF orientation 6
// (right: a photo taken in portrait). True when written.
inline bool writeRightOrientedJpeg(const TempDir& dir, const std::string& name, int width, int height, int redWidth) {
    auto n = [](int v) { return std::to_string(v); };
    return runPython("from PIL import Image\n"
                     "im = Image.new('RGB', (" + n(width) + ", " + n(height) + "), (0, 0, 255))\n"
                     "im.paste((255, 0, 0), (0, 0, " + n(redWidth) + ", " + n(height) + "))\n"
                     "exif = Image.Exif()\n"
                     "exif[0x0112] = 6\n"
                     "im.save('" + dir.file(name) + "', exif=exif.tobytes(), quality=95)\n"
                     "print('ok')\n",
                     dir) == "ok";
}

} // namespace lv::test
