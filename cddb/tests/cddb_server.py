#!/usr/bin/env python3
"""A local CDDB server for the client's tests, on 127.0.0.1 only.

usage: cddb_server.py FOLDER

Binds a free port on 127.0.0.1 and prints it on the first line of standard output. The
N-th connection (from 1) is read as one HTTP request (up to the blank line and then
Content-Length bytes) and recorded byte for byte in FOLDER/req-N.bin; then
  FOLDER/reply-N.bin     is sent as it is and the connection closed,
  FOLDER/reply-N.silent  makes the server keep the connection open without a word,
  neither                closes the connection without any reply.
The server ends when standard input closes or after 120 seconds, whichever comes first.
"""
import http.server
import os
import socketserver
import sys
import threading
import time

FOLDER = sys.argv[1]
counter = [0]
lock = threading.Lock()
stop = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def handle(self):
        with lock:
            counter[0] += 1
            n = counter[0]
        data = b""
        self.connection.settimeout(10)
        try:
            while b"\r\n\r\n" not in data:
                piece = self.connection.recv(4096)
                if not piece:
                    break
                data += piece
            head, _, body = data.partition(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n"):
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":", 1)[1].strip() or 0)
            while len(body) < length:
                piece = self.connection.recv(4096)
                if not piece:
                    break
                body += piece
                data += piece
        except OSError:
            pass
        path = os.path.join(FOLDER, "req-%d.bin" % n)
        with open(path + ".tmp", "wb") as fh:
            fh.write(data)
        os.replace(path + ".tmp", path)
        reply = os.path.join(FOLDER, "reply-%d.bin" % n)
        if os.path.exists(os.path.join(FOLDER, "reply-%d.silent" % n)):
            stop.wait(60)
            return
        if os.path.exists(reply):
            with open(reply, "rb") as fh:
                self.connection.sendall(fh.read())


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    def watch_stdin():
        sys.stdin.read()
        stop.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    stop.wait(120)
    stop.set()
    server.shutdown()


if __name__ == "__main__":
    main()
