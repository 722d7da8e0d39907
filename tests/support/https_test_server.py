#!/usr/bin/env python3
"""A loopback HTTPS server for the download tests: serves the files of a folder and a few bad answers.

Usage: https_test_server.py CERT KEY FOLDER
Prints the port it listens on (127.0.0.1), then serves until killed. When HTTPS_TEST_SERVER_LOG names
a file, each request is appended to it as one line "METHOD PATH". Paths:
  /files/NAME     the file FOLDER/NAME with status 200 and its length
  /status/CODE    an empty answer with that status
  /redirect/NAME  302 to /files/NAME
  /empty          200 with an empty body
  /truncated      promises 4096 bytes, sends 100 and closes
  /huge           promises 8 MiB and sends them
  /huge-nolength  8 MiB without a length (the connection's end ends the body)
  /slow           16 bytes a second for a minute
  /silent         reads the request and answers nothing for a minute
"""
import http.server
import os
import socketserver
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body=b"", length=None, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        if length is not False:
            self.send_header("Content-Length", str(len(body) if length is None else length))
        self.send_header("Connection", "close")
        self.end_headers()
        if body:
            self.wfile.write(body)

    def stream(self, total, chunk, pause=0.0, length=True):
        self.send_response(200)
        if length:
            self.send_header("Content-Length", str(total))
        self.send_header("Connection", "close")
        self.end_headers()
        sent = 0
        try:
            while sent < total:
                n = min(chunk, total - sent)
                self.wfile.write(b"\0" * n)
                self.wfile.flush()
                sent += n
                if pause:
                    time.sleep(pause)
        except OSError:
            pass  # the client cut the transfer

    def do_GET(self):
        p = self.path
        log = os.environ.get("HTTPS_TEST_SERVER_LOG")
        if log:
            with open(log, "a") as f:
                f.write("GET %s\n" % p)
        if p.startswith("/files/"):
            name = os.path.basename(p[len("/files/"):])
            try:
                with open(os.path.join(self.server.folder, name), "rb") as f:
                    body = f.read()
            except OSError:
                return self.answer(404)
            return self.answer(200, body)
        if p.startswith("/status/"):
            return self.answer(int(p[len("/status/"):]))
        if p.startswith("/redirect/"):
            return self.answer(302, headers=[("Location", "/files/" + p[len("/redirect/"):])])
        if p == "/empty":
            return self.answer(200)
        if p == "/truncated":
            self.answer(200, b"\0" * 100, length=4096)
            return
        if p == "/huge":
            return self.stream(8 << 20, 65536)
        if p == "/huge-nolength":
            return self.stream(8 << 20, 65536, length=False)
        if p == "/slow":
            return self.stream(16 * 60, 16, pause=1.0)
        if p == "/silent":
            time.sleep(60)
            return
        self.answer(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def die_with_parent():
    # A test that crashed leaves no server behind holding its output open (ctest would wait).
    try:
        import ctypes
        import signal

        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def main():
    die_with_parent()
    cert, key, folder = sys.argv[1:4]
    server = Server(("127.0.0.1", 0), Handler)
    server.folder = folder
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
