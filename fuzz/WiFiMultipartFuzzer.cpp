// The WiFi server's multipart reader, differentially: a random form (random
// boundary, field and file names with awkward characters, bodies holding
// pieces of the boundary) fed whole and fed in random pieces must give the
// same fields and the same stored files, byte for byte.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/WSHttpConnection.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/webserver/HTTPServer.h"
#include "shell/LVDataCenter.h"

namespace {

const std::string kBoundaryChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'()+_,-./:=? ";
// No piece holds a double quote, a line break or a slash, so a picked name cannot end its quoted
// header value or name a subfolder.
const std::vector<std::string> kAwkward = {",", "&", "=", "+", "#", "%", "?", ";", " ", "'", "\\\\", "\xc3\xa9",
                                           "\xe6\x9d\xb1", "\xf0\x9f\x8e\xb5", "%2F", "%00", "..", "-", "a", "b", "1"};

// Joins 1 to maxPieces pieces, repeats allowed, so the result is never empty. Once the input is
// used up the provider returns the lower bound, which gives a single ",".
std::string pick(FuzzedDataProvider& in, std::size_t maxPieces) {
    std::string out;
    std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, maxPieces);
    for (std::size_t i = 0; i < n; ++i) out += kAwkward[in.ConsumeIntegralInRange<std::size_t>(0, kAwkward.size() - 1)];
    return out;
}

// What one run leaves behind: the form's fields, and the stored files' contents by path relative
// to the documents folder. Sorted maps make the comparison independent of the order in which the
// folder is listed.
struct Outcome {
    std::map<std::string, std::string> fields;
    std::map<std::string, std::string> files;
    bool operator==(const Outcome& o) const { return fields == o.fields && files == o.files; }
};

std::map<std::string, std::string> storedFiles(const std::string& docs) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(docs)) {
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        out[std::filesystem::relative(e.path(), docs).string()] = s.str();
    }
    return out;
}

// Feeds one body through a new connection, split at `cuts`, and collects what came of it. The cuts
// have to be in ascending order.
Outcome run(HTTPServer& server, const std::string& docs, const std::string& boundary, const std::string& body,
            const std::vector<std::size_t>& cuts) {
    // Both runs store into the same folder, so it is emptied first; files left from the run before
    // would otherwise be counted again or clash with the new names.
    std::filesystem::remove_all(docs);
    std::filesystem::create_directories(docs);
    WSHttpConnection conn(server);
    NPT_HttpRequest request;
    request.SetMethod("POST");
    NPT_HttpUrl url("192.0.2.10", 8080, "/uploads/uploadfile");
    url.SetQuery("to=");
    request.SetUrl(url);
    request.GetHeaders().SetHeader("Content-Type", ("multipart/form-data; boundary=" + boundary).c_str());
    conn.beginRequest(request, NPT_HttpRequestContext());
    conn.prepareForBodyWithSize(body.size());
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // Skips cuts that would give an empty piece, such as 0 or a repeat. A body of 10 bytes
        // with cuts 0, 4, 4, 7 goes in as bytes 0-4, 4-7 and, after the loop, 7-10.
        if (cut > from && cut <= body.size()) {
            conn.processBodyData(std::string_view(body).substr(from, cut - from));
            from = cut;
        }
    }
    // With no cuts at all this passes the whole body in one call.
    if (from < body.size()) conn.processBodyData(std::string_view(body).substr(from));
    conn.finishBody();
    return Outcome{conn.params, storedFiles(docs)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Set up once per process. The sandbox root has to be in place before docPath is asked for,
    // and the process id in its name keeps fuzzers running side by side out of each other's files.
    static const std::string docs = [] {
        lv::Log::setLevel(lv::LogLevel::Off);
        std::string root = std::filesystem::temp_directory_path() / ("lumivo-fuzz-multipart-" + std::to_string(::getpid()));
        lv::Sandbox::setRoot(root);
        std::atexit([] { std::filesystem::remove_all(lv::Sandbox::root()); });
        return lv::LVDataCenter::docPath();
    }();
    static HTTPServer server;
    FuzzedDataProvider in(data, size);

    std::string boundary;
    std::size_t length = in.ConsumeIntegralInRange<std::size_t>(1, 40);
    for (std::size_t i = 0; i < length; ++i)
        boundary += kBoundaryChars[in.ConsumeIntegralInRange<std::size_t>(0, kBoundaryChars.size() - 1)];
    // A multipart boundary may hold spaces but not end in one, since trailing space in a header
    // value can be lost.
    if (boundary.back() == ' ') boundary.back() = 'x';
    const std::string b = "--" + boundary;

    std::string body;
    std::size_t parts = in.ConsumeIntegralInRange<std::size_t>(1, 4);
    for (std::size_t p = 0; p < parts; ++p) {
        // The part's index at the end keeps field names distinct, so no field overwrites another
        // in the map. File names below get the index for the same reason.
        std::string name = pick(in, 4) + std::to_string(p);
        std::string content;
        std::size_t bits = in.ConsumeIntegralInRange<std::size_t>(0, 6);
        for (std::size_t i = 0; i < bits; ++i) {
            switch (in.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: content += in.ConsumeRandomLengthString(64); break;
            // A beginning of the line break and delimiter that always lacks at least the last
            // character: for boundary "ab" at most 5 of the 6 characters, "\r\n--a". The reader
            // has to hold such a piece back until it knows that it is content.
            case 1: content += ("\r\n" + b).substr(0, in.ConsumeIntegralInRange<std::size_t>(1, b.size() + 1)); break;
            // An end of the delimiter. Starting at 0 gives all of it, and the count further down
            // then drops the form.
            case 2: content += b.substr(in.ConsumeIntegralInRange<std::size_t>(0, b.size() - 1)); break;
            default: content += "\r\n\r\n"; break;
            }
        }
        body += b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
        if (in.ConsumeBool()) {
            std::string fileName = pick(in, 5) + "-" + std::to_string(p) + ".bin";
            body += "; filename=\"" + fileName + "\"\r\nContent-Type: application/octet-stream";
        }
        body += "\r\n\r\n" + content + "\r\n";
    }
    body += b + "--\r\n";
    // A body that holds a whole boundary line is another form than the one meant.
    std::size_t expectedHits = parts + 1;
    std::size_t hits = 0;
    // A proper form has one delimiter per part and the closing one, so 2 parts give 3. Stepping by
    // a single character also counts overlapping matches, wherever in the body they lie.
    for (std::size_t at = body.find(b); at != std::string::npos; at = body.find(b, at + 1)) ++hits;
    if (hits != expectedHits) return 0;

    std::vector<std::size_t> cuts;
    // The input left over becomes up to 64 cut positions, repeats included.
    while (in.remaining_bytes() > 0 && cuts.size() < 64)
        cuts.push_back(in.ConsumeIntegralInRange<std::size_t>(0, body.size()));
    // run only moves forward, so an unsorted cut behind the current position would be lost.
    std::sort(cuts.begin(), cuts.end());

    Outcome whole = run(server, docs, boundary, body, {});
    Outcome pieces = run(server, docs, boundary, body, cuts);
    // The report is printed before the trap, which ends the process and makes the fuzzer keep the
    // input.
    if (!(whole == pieces)) {
        auto show = [](const char* what, const Outcome& o) {
            std::fprintf(stderr, "%s:\n", what);
            for (const auto& [k, v] : o.fields) std::fprintf(stderr, "  field [%s] = [%s]\n", k.c_str(), v.c_str());
            for (const auto& [k, v] : o.files) std::fprintf(stderr, "  file [%s] = %zu bytes\n", k.c_str(), v.size());
        };
        std::fprintf(stderr, "boundary [%s], %zu cuts\n", boundary.c_str(), cuts.size());
        for (auto c : cuts) std::fprintf(stderr, " %zu", c);
        std::fprintf(stderr, "\nbody: ");
        // Bytes outside printable ASCII appear as hex, so line breaks and pieces of UTF-8 can be
        // told apart in the dump.
        for (unsigned char ch : body) std::fprintf(stderr, ch >= 32 && ch < 127 ? "%c" : "\\x%02x", ch);
        std::fprintf(stderr, "\n");
        show("whole", whole);
        show("in pieces", pieces);
        __builtin_trap();
    }
    return 0;
}
