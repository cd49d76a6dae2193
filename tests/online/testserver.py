#!/usr/bin/python3
"""HTTP peer for the online tests, on 127.0.0.1 at a free port (printed as "PORT n").

  /file/NAME          the file NAME of the served folder, with its Content-Length
  /nolength/NAME      the same without Content-Length (the connection ends the body)
  /empty              an empty body with Content-Length 0
  /redirect/NAME      302 to /file/NAME
  /tofile             302 to a local file (file://)
  /slow/N/MS          N bytes of "x" with Content-Length, 100 bytes every MS milliseconds
  /stall              headers, then nothing until the client goes
  /stalled/ANY...     the same for every path below it (a host that never answers)
  /close              the connection closes at once, without a response
  /closeonce/NAME     the first request closes at once, later ones get /file/NAME
  /big/N              N bytes (a repeating pattern), with Content-Length
  /hits/PATH          how many requests PATH has had
  /versions/NAME      the file NAME, as the update service's files are asked for
  /status/CODE/NAME   the file NAME with the status CODE (an error page)
"""
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER = sys.argv[1] if len(sys.argv) > 1 else "."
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

    def read(self, name):
        with open(os.path.join(FOLDER, name), "rb") as f:
            return f.read()

    def do_GET(self):
        path = self.path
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
                self.send_body(self.read(parts[3]), status=int(parts[2]))
            elif kind == "nolength":
                self.send_body(self.read(parts[2]), length=False)
            elif kind == "empty":
                self.send_body(b"")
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
                self.send_response(200)
                self.send_header("Content-Length", str(size))
                self.end_headers()
                sent = 0
                while sent < size:
                    piece = min(100, size - sent)
                    self.wfile.write(b"x" * piece)
                    self.wfile.flush()
                    sent += piece
                    time.sleep(pause)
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
            elif kind == "hits":
                with LOCK:
                    count = HITS.get("/" + "/".join(parts[2:]), 0)
                self.send_body(str(count).encode())
            else:
                self.send_body(b"not found", status=404)
        except (BrokenPipeError, ConnectionResetError, FileNotFoundError):
            self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
