#!/usr/bin/python3
"""HTTP peer for the online tests, on 127.0.0.1 at a free port (printed as "PORT n").

  /file/NAME          the file NAME of the served folder, with its Content-Length
  /nolength/NAME      the same without Content-Length (the connection ends the body)
  /empty              an empty body with Content-Length 0
  /redirect/NAME      302 to /file/NAME
  /tofile             302 to a local file (file://)
  /slow/N/MS          N bytes of "x" with Content-Length, 100 bytes every MS milliseconds
  /partial/N/MS/LEN   Content-Length LEN, then N bytes of "x" as /slow sends them, then
                      nothing more until the client goes
  /stall              headers, then nothing until the client goes
  /stalled/ANY...     the same for every path below it (a host that never answers)
  /close              the connection closes at once, without a response
  /closeonce/NAME     the first request closes at once, later ones get /file/NAME
  /big/N              N bytes (a repeating pattern), with Content-Length
  /hits/PATH          how many requests PATH has had
  /versions/NAME      the file NAME, as the update service's files are asked for
  /status/CODE/.../NAME  the file NAME with the status CODE (an error page)
  /code/CODE          the status CODE with an empty body
  /endless            a body without length that never ends (it stops by itself
                      after 4 GiB or 120 s)
  /goto/ADDRESS       302 to ADDRESS, percent-encoded (such as another scheme's)
  /gzip/NAME          the file NAME gzip-compressed, with Content-Encoding: gzip
                      whatever the request accepts (as a server of stored .gz files)
  /headers            the request's header lines as the body

  --tls PEM           serve https with the certificate and key in PEM
  --proxy-auth HEX    also act as a proxy with basic authentication: a request for an
                      absolute address needs Proxy-Authorization for the user and
                      password whose UTF-8 bytes "user:password" HEX gives, else 407;
                      one that has them is answered as this server answers its path
"""
import base64
import gzip
import os
import socket
import ssl
import sys
import urllib.parse
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ARGS = sys.argv[1:]
TLS = None
if "--tls" in ARGS:
    at = ARGS.index("--tls")
    TLS = ARGS[at + 1]
    del ARGS[at:at + 2]
PROXY_AUTH = None
if "--proxy-auth" in ARGS:
    at = ARGS.index("--proxy-auth")
    PROXY_AUTH = b"Basic " + base64.b64encode(bytes.fromhex(ARGS[at + 1]))
    del ARGS[at:at + 2]
FOLDER = ARGS[0] if ARGS else "."
HITS = {}
LOCK = threading.Lock()
BLOCK = bytes(range(256)) * 4096  # 1 MiB


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, length=True, status=200):
        self.send_response(status)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def trickle(self, size, pause, length):
        """Sends `size` bytes of "x" in pieces of 100 with a pause after each, under a
        stated length of `length`."""
        self.send_response(200)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        sent = 0
        while sent < size:
            piece = min(100, size - sent)
            self.wfile.write(b"x" * piece)
            self.wfile.flush()
            sent += piece
            time.sleep(pause)

    def read(self, name):
        with open(os.path.join(FOLDER, name), "rb") as f:
            return f.read()

    def do_GET(self):
        path = self.path
        if path.startswith("http://"):
            # Asked as a proxy: the credentials first, then the address's own path.
            if PROXY_AUTH is not None and \
                    self.headers.get("Proxy-Authorization", "").encode("latin-1") != PROXY_AUTH:
                self.send_response(407)
                self.send_header("Proxy-Authenticate", 'Basic realm="test"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        with LOCK:
            HITS[path] = HITS.get(path, 0) + 1
            hits = HITS[path]
        parts = path.split("/")
        kind = parts[1] if len(parts) > 1 else ""
        try:
            if kind == "file":
                self.send_body(self.read(parts[2]))
            elif kind == "versions":
                self.send_body(self.read(parts[2]))
            elif kind == "status":
                self.send_body(self.read(parts[-1]), status=int(parts[2]))
            elif kind == "nolength":
                self.send_body(self.read(parts[2]), length=False)
            elif kind == "empty":
                self.send_body(b"")
            elif kind == "code":
                self.send_body(b"", status=int(parts[2]))
            elif kind == "endless":
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                sent, start = 0, time.monotonic()
                while sent < (4 << 30) and time.monotonic() - start < 120:
                    self.wfile.write(BLOCK[:65536])
                    sent += 65536
            elif kind == "goto":
                self.send_response(302)
                self.send_header("Location", urllib.parse.unquote(path[len("/goto/"):]))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind == "redirect":
                self.send_response(302)
                self.send_header("Location", "/file/" + parts[2])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind == "tofile":
                self.send_response(302)
                self.send_header("Location", "file:///etc/hostname")
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif kind == "slow":
                size, pause = int(parts[2]), int(parts[3]) / 1000.0
                self.trickle(size, pause, size)
            elif kind == "partial":
                size, pause, length = int(parts[2]), int(parts[3]) / 1000.0, int(parts[4])
                self.trickle(size, pause, length)
                self.connection.settimeout(None)
                while self.connection.recv(1):
                    pass
            elif kind == "stall" or kind == "stalled":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.flush()
                # Nothing more: wait until the client hangs up.
                self.connection.settimeout(None)
                while self.connection.recv(1):
                    pass
            elif kind == "close" or (kind == "closeonce" and hits == 1):
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
            elif kind == "closeonce":
                self.send_body(self.read(parts[2]))
            elif kind == "big":
                size = int(parts[2])
                self.send_response(200)
                self.send_header("Content-Length", str(size))
                self.end_headers()
                left = size
                while left > 0:
                    piece = min(left, len(BLOCK))
                    self.wfile.write(BLOCK[:piece])
                    left -= piece
            elif kind == "gzip":
                body = gzip.compress(self.read(parts[2]))
                self.send_response(200)
                self.send_header("Content-Encoding", "gzip")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif kind == "headers":
                self.send_body(str(self.headers).encode("latin-1"))
            elif kind == "hits":
                with LOCK:
                    count = HITS.get("/" + "/".join(parts[2:]), 0)
                self.send_body(str(count).encode())
            else:
                self.send_body(b"not found", status=404)
        except OSError:  # a client that went, a missing file, a failed TLS read
            self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
if TLS:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(TLS)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
