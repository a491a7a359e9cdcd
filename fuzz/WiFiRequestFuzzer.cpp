// The WiFi server's request paths and form fields against a documents
// folder that holds a link leading outside and the "Sharing" link: whatever
// the request (a GET, or a form POST to any route), nothing outside the
// documents folder and the shared container is read, changed or created,
// and nothing crashes.
//
// Input: the first byte picks GET or POST; the request target runs to the
// first newline, the form body follows it.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/WSClientPath.h"
#include "files/WSHttpConnection.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/webserver/HTTPFileResponse.h"
#include "platform/webserver/HTTPServer.h"
#include "shell/LVDataCenter.h"

namespace {

std::string root, docs, outside, container;

void lay() {
    std::error_code ec;
    std::filesystem::remove_all(docs, ec);
    std::filesystem::remove_all(container, ec);
    std::filesystem::create_directories(docs + "/a");
    std::ofstream(docs + "/a/b.txt") << "b";
    std::filesystem::create_directories(container);
    std::filesystem::create_directory_symlink(outside, docs + "/out", ec);
    std::filesystem::create_symlink(outside + "/keep.txt", docs + "/pw", ec);
    std::filesystem::create_directory_symlink(container, docs + "/Sharing", ec);
}

bool outsideUntouched() {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(outside)) {
        (void)e;
        ++n;
    }
    std::ifstream f(outside + "/keep.txt");
    std::string s;
    std::getline(f, s);
    return n == 1 && s == "keep";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static HTTPServer* server = [] {
        lv::Log::setLevel(lv::LogLevel::Off);
        root = std::filesystem::temp_directory_path() / ("lumivo-fuzz-request-" + std::to_string(::getpid()));
        lv::Sandbox::setRoot(root + "/sandbox");
        docs = lv::LVDataCenter::docPath();
        container = lv::Sandbox::appGroupPath();
        outside = root + "/outside";
        std::filesystem::create_directories(outside);
        std::ofstream(outside + "/keep.txt") << "keep";
        std::atexit([] { std::filesystem::remove_all(root); });
        auto* s = new HTTPServer;
        s->setDocumentRoot(root + "/web");
        return s;
    }();
    if (size == 0) return 0;
    lay();
    const bool post = data[0] & 1;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string target = rest.substr(0, rest.find('\n'));
    std::string form = rest.find('\n') == std::string::npos ? std::string() : rest.substr(rest.find('\n') + 1);
    if (target.empty() || target[0] != '/') target = "/" + target;

    WSHttpConnection conn(*server);
    NPT_HttpRequest request;
    request.SetMethod(post ? "POST" : "GET");
    NPT_HttpUrl url("192.0.2.10", 8080, "/");
    auto q = target.find('?');
    url.SetPath(target.substr(0, q).c_str());
    if (q != std::string::npos) url.SetQuery(target.substr(q + 1).c_str());
    request.SetUrl(url);
    request.GetHeaders().SetHeader("Content-Type", "application/x-www-form-urlencoded");
    conn.beginRequest(request, NPT_HttpRequestContext());
    if (post && !form.empty()) {
        conn.prepareForBodyWithSize(form.size());
        conn.processBodyData(form);
        conn.finishBody();
    }
    std::unique_ptr<HTTPResponse> answer = conn.httpResponseForMethod(post ? "POST" : "GET", target);
    if (auto* file = dynamic_cast<HTTPFileResponse*>(answer.get())) {
        // A file answered is a page of the Web folder, or lies (by its real
        // path) inside the documents folder or the shared container.
        auto real = WSClientPath::realPath(file->filePath());
        auto realDocs = WSClientPath::realPath(docs), realContainer = WSClientPath::realPath(container);
        bool web = WSClientPath::isInside(file->filePath(), root + "/web");
        if (!web && (!real || !(WSClientPath::isInside(*real, *realDocs) || WSClientPath::isInside(*real, *realContainer))))
            __builtin_trap();
    }
    if (!outsideUntouched()) __builtin_trap();
    if (!std::filesystem::is_directory(docs) || !std::filesystem::is_directory(container)) __builtin_trap();
    return 0;
}
