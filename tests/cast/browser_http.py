# A small HTTP server on loopback for the browser's download tests. Prints
# its port, then serves until killed:
#   /files/<anything>  the request path as the body, with a length
#   /nolen/<anything>  4 x 300000 bytes in chunks, without a length (HTTP/1.0 close)
#   /slow/<anything>   a long body trickling out
#   /png/<anything>    a green 64 x 64 PNG
#   anything else      404 with an error page
import http.server, socketserver, struct, sys, time, zlib

def png(w, h, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * w for _ in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

GREEN = png(64, 64, (0, 200, 0))

class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        body = self.path.encode()
        if self.path.startswith("/files/"):
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif self.path.startswith("/png/"):
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(GREEN)))
            self.end_headers()
            self.wfile.write(GREEN)
        elif self.path.startswith("/nolen/"):
            self.protocol_version = "HTTP/1.0"
            self.send_response(200)
            self.end_headers()
            for i in range(4):
                self.wfile.write(b"n" * 300000)
                self.wfile.flush()
                time.sleep(0.05)
        elif self.path.startswith("/slow/"):
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 24))
            self.end_headers()
            try:
                for i in range(256):
                    self.wfile.write(b"x" * 65536)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
        else:
            page = b"<html>not here</html>"
            self.send_response(404)
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
