#!/usr/bin/env python3
"""A loopback HTTP server for the statistics tests: it answers each path as
the folder's responses.json says ({"/path": {"status": 200, "body": "..."}},
read at every request; other paths get 404) and appends every request it
receives to requests.jsonl before answering. "statuses" lists the statuses
of the path's first requests; "hold" lists requests (1 for the path's
first) answered only once the folder has no file "hold". Prints its port and
process id."""
import threading
import time
import ctypes
import json
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
# Ends with the test program, even when that one crashes.
ctypes.CDLL(None).prctl(1, 15)  # PR_SET_PDEATHSIG, SIGTERM


counts = {}
counts_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        record = {"method": self.command, "path": self.path, "body": body,
                  "content_type": self.headers.get("Content-Type") or ""}
        with open(os.path.join(folder, "requests.jsonl"), "a") as log:
            log.write(json.dumps(record) + "\n")
        try:
            with open(os.path.join(folder, "responses.json")) as f:
                responses = json.load(f)
        except OSError:
            responses = {}
        path = self.path.split("?")[0]
        with counts_lock:
            counts[path] = counts.get(path, 0) + 1
            number = counts[path]
        response = responses.get(path, {"status": 404, "body": "not here"})
        status = response.get("status", 200)
        statuses = response.get("statuses", [])
        if number <= len(statuses):
            status = statuses[number - 1]
        if number in response.get("hold", []):
            while os.path.exists(os.path.join(folder, "hold")):
                time.sleep(0.005)
        data = response.get("body", "").encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = answer
    do_POST = answer


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], os.getpid(), flush=True)
server.serve_forever()
