#!/usr/bin/env python3
# A file server for the download tests: python's http.server over a folder,
# with byte ranges ("bytes=a-b", "bytes=a-") answered as 206. Every request
# is appended to requests.log as "<path> <range or ->". A query "stall=N"
# sends the first N body bytes of the first request for that path, then
# holds the connection until the client goes away; "hold=N" does the same
# for every request whose body is longer than N.
#
#   range_server.py <folder>      prints "<port> <pid>" and serves.
import http.server
import os
import sys
import threading
import time
import urllib.parse

root = sys.argv[1]
lock = threading.Lock()
seen = {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        name = urllib.parse.unquote(url.path.lstrip("/"))
        query = urllib.parse.parse_qs(url.query)
        rng = self.headers.get("Range")
        with lock:
            with open(os.path.join(root, "requests.log"), "a") as log:
                log.write("%s %s\n" % (url.path, rng or "-"))
            first = url.path not in seen
            seen[url.path] = True
        path = os.path.join(root, "files", name)
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size = os.path.getsize(path)
        start, end = 0, size - 1
        status = 200
        if rng and rng.startswith("bytes="):
            a, _, b = rng[6:].partition("-")
            start = int(a)
            end = int(b) if b else size - 1
            end = min(end, size - 1)
            status = 206
        # Only the asked range is read: the benchmark serves large files.
        with open(path, "rb") as f:
            f.seek(start)
            body = f.read(max(0, end + 1 - start))
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        stall = int(query.get("stall", ["-1"])[0])
        hold = int(query.get("hold", ["-1"])[0])
        if stall >= 0 and first:
            self.send_and_hold(body[:stall])
            return
        if 0 <= hold < len(body):
            self.send_and_hold(body[:hold])
            return
        self.wfile.write(body)

    def send_and_hold(self, head):
        self.wfile.write(head)
        self.wfile.flush()
        deadline = time.time() + 120
        while time.time() < deadline:
            time.sleep(0.05)
            try:
                self.connection.settimeout(0.01)
                if self.connection.recv(1) == b"":
                    break
            except OSError as e:
                if "timed out" not in str(e):
                    break
        self.close_connection = True


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], os.getpid(), flush=True)
server.serve_forever()
