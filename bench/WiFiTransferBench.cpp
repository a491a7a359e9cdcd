// Downloads a 1 GiB file from the WiFi transfer server's code and from
// nginx serving the same file in the same run, over loopback with curl,
// and prints both rates and their ratio; then uploads it to our server as
// the page does (a multipart body) and to nginx (a PUT stored by its DAV
// module), and prints both rates and their ratio.
//
//   bench_wifi_transfer [--mib N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "files/WSHttpConnection.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/webserver/HTTPServer.h"
#include "shell/LVDataCenter.h"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

// A port nothing listens on now (loopback, for nginx's configuration).
int freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays zero from the initialiser, so bind lets the kernel pick a free port, which
    // getsockname then writes back into the same struct.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

// A command that fails is only reported on stderr; its elapsed time is still returned, so the
// figures are printed either way.
double timed(const std::string& command) {
    auto t = Steady::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return std::chrono::duration<double>(Steady::now() - t).count();
}

} // namespace

int main(int argc, char** argv) {
    long mib = 1024;
    // Stopping one short of argc keeps argv[i + 1] valid: a trailing --mib without a number leaves
    // the default of 1024.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--mib") == 0) mib = std::atol(argv[i + 1]);
    lv::Log::setLevel(lv::LogLevel::Warning);
    std::string root = (fs::temp_directory_path() / "lumivo-wifi-bench-XXXXXX").string();
    // mkdtemp replaces the X characters inside root itself, so every path built from root below
    // must come after this call.
    if (!::mkdtemp(root.data())) return 1;
    lv::Sandbox::setRoot(root + "/sandbox");
    std::string docs = lv::LVDataCenter::docPath();
    fs::create_directories(docs);
    std::string file = docs + "/big.bin";
    {
        // The enclosing block closes the stream, so the whole file is flushed before either server
        // reads it.
        std::ofstream out(file, std::ios::binary);
        // One block is 1 MiB, so --mib 3 writes 3 blocks, or 3145728 bytes.
        std::string block(1 << 20, 'b');
        for (long i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }

    HTTPServer server;
    server.setConnectionClass(
        [](HTTPServer& s) -> std::unique_ptr<HTTPConnection> { return std::make_unique<WSHttpConnection>(s); });
    server.setDocumentRoot(root + "/web");
    // Port 0 leaves the choice to the system; the real port is known only after start, through
    // listeningPort.
    server.setPort(0);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }
    std::string ours = "http://127.0.0.1:" + std::to_string(server.listeningPort());

    int port = freePort();
    fs::create_directories(root + "/nginx/logs");
    // The temporary stream is closed at the end of this statement, so the configuration is
    // complete before nginx starts. With "daemon off" and "master_process off" nginx stays in the
    // forked process, which is the pid that SIGTERM and waitpid need. A client_max_body_size of 0
    // lifts nginx's limit on the upload's size.
    std::ofstream(root + "/nginx/nginx.conf")
        << "daemon off; master_process off; worker_processes 1; pid " << root << "/nginx/nginx.pid;\n"
        << "error_log " << root << "/nginx/logs/error.log;\n"
        << "events { worker_connections 16; }\n"
        << "http { access_log off; sendfile on; client_max_body_size 0; client_body_temp_path " << root
        << "/nginx/body; server { listen 127.0.0.1:" << port << "; root " << docs
        << "; location /put/ { root " << root << "/nginx; dav_methods PUT; create_full_put_path on; } } }\n";
    pid_t nginx = ::fork();
    if (nginx == 0) {
        ::execlp("nginx", "nginx", "-p", (root + "/nginx").c_str(), "-c", (root + "/nginx/nginx.conf").c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Gives nginx time to read its configuration and listen, since nothing signals that it is
    // ready.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    double size = static_cast<double>(mib);
    double usDown = timed("curl -s -o /dev/null '" + ours + "/download?file=uploads/big.bin'");
    double nginxDown = timed("curl -s -o /dev/null 'http://127.0.0.1:" + std::to_string(port) + "/big.bin'");
    // The file is sent under the name up.bin so that the upload does not collide with big.bin,
    // which is still needed for the nginx upload and the size checks.
    double usUp = timed("curl -s -o /dev/null -F 'file=@" + file + ";filename=up.bin' '" + ours +
                        "/uploads/uploadfile?to='");
    // The rates' ratio is the times' ratio turned over: 1024 MiB in 2 s against 1 s gives 512 and
    // 1024 MiB/s, so nginxDown / usDown is 0.50.
    std::printf("download %ld MiB: ours %.1f MiB/s, nginx %.1f MiB/s, ratio ours/nginx %.2f\n", mib, size / usDown,
                size / nginxDown, nginxDown / usDown);
    double nginxUp = timed("curl -s -o /dev/null -T '" + file + "' 'http://127.0.0.1:" + std::to_string(port) +
                           "/put/up.bin'");
    // exists is tested first because file_size throws for a missing file. Only sizes are compared,
    // not contents.
    bool stored = fs::exists(docs + "/up.bin") && fs::file_size(docs + "/up.bin") == fs::file_size(file);
    bool nginxStored = fs::exists(root + "/nginx/put/up.bin") && fs::file_size(root + "/nginx/put/up.bin") == fs::file_size(file);
    std::printf("upload %ld MiB: ours %.1f MiB/s (%s), nginx %.1f MiB/s (%s), ratio ours/nginx %.2f\n", mib,
                size / usUp, stored ? "stored whole" : "NOT stored", size / nginxUp,
                nginxStored ? "stored whole" : "NOT stored", nginxUp / usUp);
    ::kill(nginx, SIGTERM);
    ::waitpid(nginx, nullptr, 0);
    server.stop();
    lv::Sandbox::setRoot("");
    // With an error_code, remove_all reports a failure there instead of throwing at the end of a
    // finished run.
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
