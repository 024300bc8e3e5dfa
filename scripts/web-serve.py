#!/usr/bin/env python3
"""Serves a folder written by scripts/web-pack.py: each file's precompressed copy (brotli, else
gzip) when the browser accepts it, with the right Content-Encoding, Content-Type and cache
headers, and 304 answers to a revalidation.

    python3 scripts/web-serve.py DIR [--bind 127.0.0.1] [--port 8080] [--port-file FILE]

The file names carry no version, so the browser revalidates every file (no-cache, with an
ETag); the service worker is what keeps the page offline. Standard library only.
"""

import argparse
import email.utils
import hashlib
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".wasm": "application/wasm", ".data": "application/octet-stream",
         ".webmanifest": "application/manifest+json", ".png": "image/png"}
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


def accepted(header):
    """The codings a request's Accept-Encoding allows (q=0 refuses one)."""
    out = set()
    for part in (header or "").split(","):
        name, _, params = part.strip().partition(";")
        q = params.strip()
        if q.startswith("q=") and q[2:].strip() in ("0", "0.0", "0.00", "0.000"):
            continue
        if name:
            out.add(name.strip().lower())
    return out


def make_handler(root, quiet):
    root = os.path.realpath(root)

    class Handler(BaseHTTPRequestHandler):
        server_version = "salvo-web"
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            if not quiet:
                sys.stderr.write("web-serve: " + (fmt % args) + "\n")

        def fail(self, status):
            self.send_response(status)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_HEAD(self):
            self.do_GET(body=False)

        def do_GET(self, body=True):
            name = self.path.split("?", 1)[0].split("#", 1)[0]
            if name.endswith("/"):
                name += "index.html"
            path = os.path.realpath(os.path.join(root, name.lstrip("/")))
            base, ext = os.path.splitext(path)
            # Only the page's own kinds of file, inside the folder: never a .gz by its name.
            if not path.startswith(root + os.sep) or ext not in TYPES or not os.path.isfile(path):
                return self.fail(404)
            send, coding = path, None
            ok = accepted(self.headers.get("Accept-Encoding"))
            for c, suffix in ENCODINGS:
                if c in ok and os.path.isfile(path + suffix):
                    send, coding = path + suffix, c
                    break
            st = os.stat(send)
            etag = '"%s"' % hashlib.sha1(
                f"{send}:{st.st_size}:{st.st_mtime_ns}".encode()).hexdigest()[:20]
            cache = "max-age=86400" if ext == ".png" else "no-cache"
            if self.headers.get("If-None-Match") == etag:
                self.send_response(304)
                self.send_header("ETag", etag)
                self.send_header("Cache-Control", cache)
                self.send_header("Vary", "Accept-Encoding")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", TYPES[ext])
            self.send_header("Content-Length", str(st.st_size))
            if coding:
                self.send_header("Content-Encoding", coding)
            self.send_header("Vary", "Accept-Encoding")
            self.send_header("Cache-Control", cache)
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", email.utils.formatdate(st.st_mtime, usegmt=True))
            self.send_header("X-Content-Type-Options", "nosniff")
            self.end_headers()
            if body:
                with open(send, "rb") as f:
                    try:
                        while chunk := f.read(1 << 16):
                            self.wfile.write(chunk)
                    except (BrokenPipeError, ConnectionResetError):
                        self.close_connection = True

    return Handler


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("dir")
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--port", type=int, default=8080)
    p.add_argument("--port-file", help="write the port here once listening (with --port 0)")
    p.add_argument("--quiet", action="store_true")
    args = p.parse_args()
    if not os.path.isfile(os.path.join(args.dir, "index.html")):
        p.error(f"{args.dir} holds no index.html")
    server = ThreadingHTTPServer((args.bind, args.port), make_handler(args.dir, args.quiet))
    server.daemon_threads = True
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(f"{server.server_address[1]}\n")
        os.replace(args.port_file + ".tmp", args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
