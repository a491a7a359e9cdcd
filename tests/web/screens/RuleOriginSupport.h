#pragma once
// A python3 origin on 127.0.0.1 (a port of the kernel's choice) for the
// browser's tests: it serves a folder, answers byte ranges, and follows
// "rules.json" there (read at each request), which maps a path with its
// query to {"status", "type", "disposition", "file", "delay"} ("delay": seconds
// slept after each 64 KiB of the body, a slow origin); a rule "HEAD *" answers
// every HEAD request. Every request is
// logged as one JSON line {method, path, headers}. Ended with the test.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "tests/platform/web/WebTestSupport.h"

namespace lv::test {

inline constexpr const char* kRuleOriginScript = R"PY(
import http.server, json, os, re, sys, time
root, log = sys.argv[1], sys.argv[2]
host = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a):
        pass
    def answer(self, head):
        with open(log, "a") as f:
            f.write(json.dumps({"method": self.command, "path": self.path, "headers": dict(self.headers)}) + "\n")
        try:
            rules = json.load(open(os.path.join(root, "rules.json")))
        except Exception:
            rules = {}
        rule = rules.get(self.path, {})
        if self.command == "HEAD" and "HEAD *" in rules:
            rule = rules["HEAD *"]
        path = rule.get("file", self.path.split("?")[0].lstrip("/"))
        full = os.path.join(root, path)
        status = rule.get("status", 200)
        body = b""
        if os.path.isfile(full):
            body = open(full, "rb").read()
        elif self.path not in rules:
            status = 404
        headers = []
        rng = re.match(r"bytes=(\d+)-(\d*)$", self.headers.get("Range", ""))
        if status == 200 and rng and body:
            start = int(rng.group(1))
            end = int(rng.group(2)) if rng.group(2) else len(body) - 1
            end = min(end, len(body) - 1)
            if start >= len(body):
                status, body = 416, b""
                headers.append(("Content-Range", "bytes */%d" % len(body)))
            else:
                headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end, len(body))))
                body = body[start:end + 1]
                status = 206
        self.send_response(status)
        ctype = rule.get("type")
        if ctype is None:
            ctype = self.guess(path)
        if ctype:
            self.send_header("Content-Type", ctype)
        if "disposition" in rule:
            self.send_header("Content-Disposition", rule["disposition"])
        self.send_header("Accept-Ranges", "bytes")
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head:
            try:
                delay = rule.get("delay", 0)
                for i in range(0, len(body), 65536 if delay else max(len(body), 1)):
                    self.wfile.write(body[i:i + (65536 if delay else len(body))])
                    if delay:
                        self.wfile.flush()
                        time.sleep(delay)
            except Exception:
                pass
    def guess(self, path):
        ext = os.path.splitext(path)[1].lower()
        return {".html": "text/html", ".mp4": "video/mp4", ".mp3": "audio/mpeg", ".jpg": "image/jpeg",
                ".png": "image/png", ".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/mp2t"}.get(ext, "")
    def do_GET(self):
        self.answer(False)
    def do_HEAD(self):
        self.answer(True)
server = http.server.ThreadingHTTPServer((host, 0), Handler)
server.daemon_threads = True
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()
)PY";

class RuleOrigin {
public:
    // False with the reason in `error` when it did not start. `host` is the
    // address it listens on; `prefix` runs it elsewhere (nsenter into the
    // other host of the test LAN).
    bool start(const std::string& folder, const std::string& requestLog, std::string& error,
               const std::string& host = "127.0.0.1", std::vector<std::string> prefix = {}) {
        const std::string script = requestLog + ".origin.py";
        writeFile(script, kRuleOriginScript);
        prefix.insert(prefix.end(), {"/usr/bin/python3", "-u", script, folder, requestLog, host});
        host_ = host;
        server_ = std::make_unique<ChildProcess>(prefix, std::vector<std::string>{});
        std::string line;
        if (!server_->readLine(line, 20) || line.rfind("port ", 0) != 0) {
            error = "the origin did not start: " + line;
            return false;
        }
        port_ = line.substr(5);
        while (!port_.empty() && !isdigit(static_cast<unsigned char>(port_.back()))) port_.pop_back();
        return true;
    }
    void stop() { server_.reset(); }
    std::string origin() const { return "http://" + host_ + ":" + port_; }
    const std::string& port() const { return port_; }

    // The logged requests for `path` (with its query), oldest first.
    static std::vector<Dictionary> requestsFor(const std::string& requestLog, const std::string& path) {
        std::vector<Dictionary> out;
        std::ifstream in(requestLog);
        for (std::string line; std::getline(in, line);) {
            auto v = Json::parse(line);
            if (v && v->isDictionary() && v->asDictionary().stringForKey("path") == path) out.push_back(v->asDictionary());
        }
        return out;
    }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string port_, host_;
};

} // namespace lv::test
