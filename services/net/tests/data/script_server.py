#!/usr/bin/env python3
"""A loopback TCP server that plays a script per connection, for the
network tests and the HTTP benchmark.

    script_server.py <folder>

Reads <folder>/script.json: a list with one entry per accepted connection
(in accept order; the last entry serves every later connection), each a list
of steps:
  ["read_head"]          read up to the end of a request head (a blank line);
                         the bytes go to <folder>/request_<conn>_<n>.bin
  ["read", n]            read n bytes into request_<conn>_<n>.bin
  ["send", text]         send the text (latin-1 bytes)
  ["send_each", text]    send it one byte per write
  ["body", n, framing]   send n bytes of body: framing "length" (after a
                         Content-Length head) or "chunked" (64 KiB chunks
                         and the last chunk)
  ["tls"]                turn the connection into a TLS server with
                         <folder>/cert.pem and key.pem
  ["hold"]               wait until the peer closes
  ["close"]              close
Prints "<port> <pid>\\n" once listening on 127.0.0.1 (or on the address given
as a second argument).
"""
import json
import os
import socket
import ssl
import sys
import threading

folder = sys.argv[1]
address = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
with open(os.path.join(folder, "script.json")) as f:
    script = json.load(f)

family = socket.AF_INET6 if ":" in address else socket.AF_INET
listener = socket.socket(family, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind((address, 0))
listener.listen(64)
print(listener.getsockname()[1], os.getpid(), flush=True)


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            break
        data += piece
    return data


def store(index, n, data):
    # Written aside and renamed, so a reader never sees half of it.
    path = os.path.join(folder, "request_%d_%d.bin" % (index, n))
    with open(path + ".part", "wb") as out:
        out.write(data)
    os.replace(path + ".part", path)


def serve(conn, index):
    steps = script[min(index, len(script) - 1)]
    reads = 0
    try:
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for step in steps:
            kind = step[0]
            if kind == "read_head":
                data = read_head(conn)
                store(index, reads, data)
                reads += 1
            elif kind == "read":
                data = b""
                while len(data) < step[1]:
                    piece = conn.recv(65536)
                    if not piece:
                        break
                    data += piece
                store(index, reads, data)
                reads += 1
            elif kind == "send":
                conn.sendall(step[1].encode("latin-1"))
            elif kind == "send_each":
                for byte in step[1].encode("latin-1"):
                    conn.sendall(bytes([byte]))
            elif kind == "body":
                size, framing = step[1], step[2]
                block = bytes(range(256)) * 256
                left = size
                while left > 0:
                    piece = block[: min(left, len(block))]
                    if framing == "chunked":
                        conn.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
                    else:
                        conn.sendall(piece)
                    left -= len(piece)
                if framing == "chunked":
                    conn.sendall(b"0\r\n\r\n")
            elif kind == "tls":
                context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                context.load_cert_chain(os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem"))
                conn = context.wrap_socket(conn, server_side=True)
            elif kind == "hold":
                while conn.recv(65536):
                    pass
            elif kind == "close":
                break
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


index = 0
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn, index), daemon=True).start()
    index += 1
