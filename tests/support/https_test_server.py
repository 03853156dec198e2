#!/usr/bin/python3
"""A loopback HTTPS server for the network tests.

    https_test_server.py --routes ROUTES.json --record RECORD.jsonl --cert CERT.pem --key KEY.pem

Listens on 127.0.0.1 on a free port and prints the port as the first line on
stdout. Stops on SIGTERM and when its stdin closes, so a test that crashes
never leaves it running.

ROUTES.json maps a path (without the query) to how it answers:
  status          HTTP status (200; 302 with redirect)
  body            the body as text (UTF-8)
  body_size       or: that many bytes of filler
  body_file       or: the bytes of this file (read when the request comes)
  headers         {name: value} added to the answer
  delay_ms        wait this long before answering
  hang            never answer (until the server stops)
  redirect        answer with this Location
  content_length  announce this length (more than is sent) and close: a truncated body
  chunked         send the body chunked, without a Content-Length
  close_delimited send the body without a length, ended by closing the connection
  bytes_per_second  drip the body at about this rate
  gzip            send the body gzip-compressed (Content-Encoding: gzip), its
                  Content-Length that of the compressed bytes
Unknown paths answer 404 with the body "no such route".

Every request is appended to RECORD.jsonl before it is answered, one JSON
object a line: method, path, query (raw), args (the query decoded, {name:
value}), headers ({lower-case name: value}) and body (text).
"""

import argparse
import gzip
import http.server
import json
import os
import signal
import ssl
import sys
import threading
import time
import urllib.parse

STOP = threading.Event()
RECORD_LOCK = threading.Lock()


def filler(size):
    pattern = b"0123456789abcdef"
    return (pattern * (size // len(pattern) + 1))[:size]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    routes = {}
    record_file = None

    def log_message(self, format, *args):  # the tests' output stays clean
        pass

    def record(self, body):
        url = urllib.parse.urlsplit(self.path)
        entry = {
            "method": self.command,
            "path": url.path,
            "query": url.query,
            "args": dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True)),
            "headers": {name.lower(): value for name, value in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
        }
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        with RECORD_LOCK:
            with open(self.record_file, "a", encoding="utf-8") as out:
                out.write(line)
                out.flush()

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(length) if length > 0 else b""

    def send_slowly(self, data, rate, chunked):
        step = max(1, rate // 20) if rate else len(data) or 1
        for start in range(0, len(data), step):
            if STOP.is_set():
                return
            piece = data[start:start + step]
            if chunked:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            else:
                self.wfile.write(piece)
            self.wfile.flush()
            if rate:
                STOP.wait(len(piece) / rate)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()

    def answer(self):
        body_in = self.read_body()
        self.record(body_in)
        path = urllib.parse.urlsplit(self.path).path
        route = self.routes.get(path)
        if route is None:
            data = b"no such route"
            self.send_response(404)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        if route.get("delay_ms"):
            STOP.wait(route["delay_ms"] / 1000.0)
        if route.get("hang"):
            STOP.wait()
            self.close_connection = True
            return
        if "body_size" in route:
            data = filler(int(route["body_size"]))
        elif "body_file" in route:
            with open(route["body_file"], "rb") as f:
                data = f.read()
        else:
            data = str(route.get("body", "")).encode("utf-8")
        if route.get("gzip"):
            data = gzip.compress(data)
        status = int(route.get("status", 302 if "redirect" in route else 200))
        chunked = bool(route.get("chunked"))
        close_delimited = bool(route.get("close_delimited"))
        self.send_response(status)
        for name, value in route.get("headers", {}).items():
            self.send_header(name, str(value))
        if "redirect" in route:
            self.send_header("Location", route["redirect"])
        if route.get("gzip"):
            self.send_header("Content-Encoding", "gzip")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif close_delimited:
            self.send_header("Connection", "close")
            self.close_connection = True
        elif "content_length" in route:
            self.send_header("Content-Length", str(route["content_length"]))
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.send_slowly(data, int(route.get("bytes_per_second", 0)), chunked)
        if self.close_connection:
            # A clean TLS close, so that the client sees the end of the
            # stream rather than a broken connection.
            try:
                self.connection.unwrap()
            except (OSError, ValueError):
                pass

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = answer


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Handshakes the client refuses (an untrusted certificate) and
        # connections it drops (a cancel, a cap) are part of the tests.
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()

    with open(args.routes, encoding="utf-8") as f:
        Handler.routes = json.load(f)
    Handler.record_file = args.record
    open(args.record, "a").close()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", 0), Handler)
    # The handshake happens in the request's thread, on its first read, so a
    # client that never completes one cannot block the accepting loop.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)

    signal.signal(signal.SIGTERM, lambda signum, frame: os._exit(0))
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    print(server.server_address[1], flush=True)

    # The test holds the other end of stdin; when it closes (the test ended or
    # crashed) the server goes too.
    while sys.stdin.buffer.read(4096):
        pass
    STOP.set()
    os._exit(0)


if __name__ == "__main__":
    main()
