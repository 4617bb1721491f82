#!/usr/bin/env python3
"""A loopback HTTP server for the statistics tests: it answers each path as
the folder's responses.json says ({"/path": {"status": 200, "body": "..."}},
read at every request; other paths get 404) and appends every request it
receives to requests.jsonl before answering. Prints its port and process id."""
import ctypes
import json
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
# Ends with the test program, even when that one crashes.
ctypes.CDLL(None).prctl(1, 15)  # PR_SET_PDEATHSIG, SIGTERM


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
        response = responses.get(self.path.split("?")[0], {"status": 404, "body": "not here"})
        data = response.get("body", "").encode()
        self.send_response(response.get("status", 200))
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = answer
    do_POST = answer


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], os.getpid(), flush=True)
server.serve_forever()
