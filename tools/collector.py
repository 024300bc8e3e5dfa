#!/usr/bin/env python3
"""Collects the game's analytics events over HTTP into an SQLite file.

    python3 tools/collector.py --db events.db --settings content/settings.json [--port 8787]

The game posts batches to http://HOST:PORT/events (the setting "analytics_url"): gzip NDJSON,
one event object a line, the application key in the X-Analytics-Key header. Events are stored
once per (session, seq), so a batch sent again after a lost answer adds nothing. The key comes
from SALVO_COLLECTOR_KEY, --key-file or the game's settings.json (--settings), never from the
command line itself (other users can read that). Listens on 127.0.0.1 unless told otherwise.

A page of the web build posts from another origin (scripts/web.sh serves it on port 8080):
its origin must be allowed (--allow-origin, repeatable; by default the local web.sh page's) for
the browser to hand over the answers. The key check is the same for every caller.

The --fail, --retry-after, --stall and --drop-after-store options make it misbehave on purpose,
for testing a client against an unreliable server.

Standard library only.
"""

import argparse
import hmac
import json
import os
import signal
import sqlite3
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

KEY_HEADER = "X-Analytics-Key"
MAX_BODY = 8 << 20  # bytes on the wire
MAX_EVENTS_BYTES = 16 << 20  # after gunzip: a small body must not unpack into gigabytes

SCHEMA = """
CREATE TABLE IF NOT EXISTS events(
  session TEXT NOT NULL,
  seq INTEGER NOT NULL,
  name TEXT NOT NULL,
  time REAL,
  properties TEXT NOT NULL,
  received REAL NOT NULL,
  PRIMARY KEY (session, seq));
CREATE TABLE IF NOT EXISTS requests(
  received REAL NOT NULL,
  path TEXT NOT NULL,
  status INTEGER NOT NULL,
  events INTEGER NOT NULL,
  stored INTEGER NOT NULL,
  duplicates INTEGER NOT NULL,
  rejected INTEGER NOT NULL);
"""


class Store:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.db = sqlite3.connect(path, check_same_thread=False, isolation_level=None)
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.execute("PRAGMA synchronous=NORMAL")
        self.db.executescript(SCHEMA)

    def add(self, events):
        """Stores parsed events in one transaction; returns (stored, duplicates)."""
        now = time.time()
        stored = 0
        with self.lock:
            self.db.execute("BEGIN IMMEDIATE")
            try:
                for e in events:
                    cur = self.db.execute(
                        "INSERT OR IGNORE INTO events VALUES (?, ?, ?, ?, ?, ?)",
                        (e["session"], e["seq"], e["name"], e.get("time"),
                         json.dumps(e["properties"]), now))
                    stored += cur.rowcount
                self.db.execute("COMMIT")
            except BaseException:
                self.db.execute("ROLLBACK")
                raise
        return stored, len(events) - stored

    def log_request(self, path, status, events=0, stored=0, duplicates=0, rejected=0):
        with self.lock:
            self.db.execute("INSERT INTO requests VALUES (?, ?, ?, ?, ?, ?, ?)",
                            (time.time(), path, status, events, stored, duplicates, rejected))


def parse_event(line):
    """An event object, or None when the line is not one."""
    try:
        e = json.loads(line)
    except ValueError:
        return None
    if not isinstance(e, dict):
        return None
    ok = (isinstance(e.get("name"), str) and isinstance(e.get("session"), str)
          and e["session"] != "" and isinstance(e.get("seq"), int)
          and not isinstance(e.get("seq"), bool) and isinstance(e.get("properties"), dict)
          and (e.get("time") is None or isinstance(e.get("time"), (int, float))))
    return e if ok else None


def gunzip(data):
    d = zlib.decompressobj(16 + zlib.MAX_WBITS)
    out = d.decompress(data, MAX_EVENTS_BYTES + 1)
    if len(out) > MAX_EVENTS_BYTES or d.unconsumed_tail:
        raise OverflowError
    return out + d.flush()


class Faults:
    """Misbehaviour asked for on the command line; counts shared by all handler threads."""

    def __init__(self, args):
        self.lock = threading.Lock()
        self.fail_status, self.fail_left = None, 0
        if args.fail:
            status, _, count = args.fail.partition(":")
            self.fail_status = int(status)
            self.fail_left = int(count) if count else -1  # -1: every request
        self.retry_after = args.retry_after
        self.stall = args.stall
        self.drop_left = args.drop_after_store

    def take_fail(self):
        with self.lock:
            if self.fail_status is None or self.fail_left == 0:
                return None
            if self.fail_left > 0:
                self.fail_left -= 1
            return self.fail_status

    def take_drop(self):
        with self.lock:
            if self.drop_left > 0:
                self.drop_left -= 1
                return True
            return False


# What a page's post carries beyond a simple request, and what its script may read back.
CORS_HEADERS = "Content-Type, Content-Encoding, " + KEY_HEADER
DEFAULT_ORIGINS = ("http://127.0.0.1:8080", "http://localhost:8080")


def make_handler(store, key, faults, quiet, stopping, origins=DEFAULT_ORIGINS):
    expected = key.encode()
    origins = frozenset(origins)

    class Handler(BaseHTTPRequestHandler):
        server_version = "salvo-collector"
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):  # the default writes every request line
            pass

        def say(self, text):
            if not quiet:
                print("collector: " + text, file=sys.stderr, flush=True)

        def answer(self, status, body=None, headers=()):
            data = json.dumps(body if body is not None else {}).encode() + b"\n"
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            for k, v in list(headers) + self.cors():
                self.send_header(k, v)
            self.end_headers()
            try:
                self.wfile.write(data)
            except (BrokenPipeError, ConnectionResetError):
                # The client gave up (a timeout, or quitting): it sends the batch again, and
                # what was stored is not stored twice.
                self.close_connection = True
                self.say(f"the client left before the {status} answer")

        def refuse(self, status, why):
            store.log_request(self.path, status)
            self.say(f"{status} {why}")
            self.close_connection = True
            self.answer(status, {"error": why})

        def cors(self):
            """Headers that let an allowed page's script read this answer (none otherwise)."""
            origin = self.headers.get("Origin", "")
            if origin not in origins:
                return []
            return [("Access-Control-Allow-Origin", origin), ("Vary", "Origin"),
                    ("Access-Control-Expose-Headers", "Retry-After")]

        def do_OPTIONS(self):
            # A browser's preflight before a page's post: it carries no key and stores nothing.
            allowed = bool(self.cors()) and self.path.split("?")[0] == "/events"
            self.send_response(204 if allowed else 403)
            self.send_header("Content-Length", "0")
            if allowed:
                for k, v in self.cors():
                    self.send_header(k, v)
                self.send_header("Access-Control-Allow-Methods", "POST")
                self.send_header("Access-Control-Allow-Headers", CORS_HEADERS)
                self.send_header("Access-Control-Max-Age", "600")
            self.end_headers()

        def do_GET(self):
            if self.path == "/health":
                self.answer(200, {"ok": True})
            else:
                self.answer(404, {"error": "not found"})

        def do_POST(self):
            if self.path.split("?")[0] != "/events":
                return self.refuse(404, "not found")
            given = self.headers.get(KEY_HEADER, "").encode()
            if not hmac.compare_digest(given, expected):
                return self.refuse(401, "missing or wrong key")
            ctype = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
            if ctype != "application/x-ndjson":
                return self.refuse(415, "expected application/x-ndjson")
            try:
                length = int(self.headers.get("Content-Length", ""))
            except ValueError:
                return self.refuse(411, "no length")
            if length < 0 or length > MAX_BODY:
                return self.refuse(413, "body too large")
            data = self.rfile.read(length)
            if len(data) != length:
                return  # the client went away

            if faults.stall:
                self.say("stalling a request")
                store.log_request(self.path, 0)
                stopping.wait()
                self.close_connection = True
                return
            status = faults.take_fail()
            if status is not None:
                store.log_request(self.path, status)
                self.say(f"{status} on purpose")
                headers = [("Retry-After", str(faults.retry_after))] if faults.retry_after else []
                return self.answer(status, {"error": "on purpose"}, headers)

            encoding = self.headers.get("Content-Encoding", "identity").strip().lower()
            try:
                if encoding == "gzip":
                    data = gunzip(data)
                elif encoding != "identity":
                    return self.refuse(415, "unknown encoding " + encoding[:20])
                text = data.decode("utf-8")
            except OverflowError:
                return self.refuse(413, "events too large")
            except (zlib.error, UnicodeDecodeError):
                return self.refuse(400, "not gzip NDJSON")
            lines = [l for l in text.split("\n") if l.strip()]
            events = [e for e in map(parse_event, lines) if e is not None]
            rejected = len(lines) - len(events)
            stored, dups = store.add(events)
            store.log_request(self.path, 200, len(lines), stored, dups, rejected)
            self.say(f"200 {len(lines)} events, {stored} new, {dups} repeats, {rejected} not events")
            if faults.take_drop():
                # Stored, but the answer is lost: the client must send the batch again.
                self.close_connection = True
                self.connection.shutdown(2)
                return
            self.answer(200, {"stored": stored, "duplicates": dups, "rejected": rejected})

    return Handler


def read_key(args):
    if args.key_file:
        with open(args.key_file, encoding="utf-8") as f:
            return f.read().strip()
    if args.settings:
        with open(args.settings, encoding="utf-8") as f:
            key = json.load(f).get("analytics_key", "")
        return key.strip() if isinstance(key, str) else ""
    return os.environ.get("SALVO_COLLECTOR_KEY", "").strip()


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--db", required=True, help="SQLite file for the events")
    p.add_argument("--host", default="127.0.0.1", help="address to listen on (127.0.0.1)")
    p.add_argument("--port", type=int, default=8787, help="port (0: any free one)")
    p.add_argument("--port-file", help="write the port here once listening")
    p.add_argument("--key-file", help="file holding the application key")
    p.add_argument("--settings", help="the game's settings.json: its analytics_key")
    p.add_argument("--quiet", action="store_true", help="no line per request")
    p.add_argument("--allow-origin", action="append", metavar="ORIGIN",
                   help="a web page origin that may post (scheme://host:port; repeatable; "
                        "default: " + " and ".join(DEFAULT_ORIGINS) + ")")
    p.add_argument("--fail", metavar="STATUS[:COUNT]",
                   help="answer STATUS (without storing) to the first COUNT posts, or to all")
    p.add_argument("--retry-after", type=int, default=0, help="with --fail: a Retry-After")
    p.add_argument("--stall", action="store_true", help="never answer a post")
    p.add_argument("--drop-after-store", type=int, default=0, metavar="N",
                   help="store the first N posts, then close without answering")
    args = p.parse_args(argv)

    key = read_key(args)
    if not key:
        p.error("no key: set SALVO_COLLECTOR_KEY, --key-file or --settings")
    store = Store(args.db)
    stopping = threading.Event()
    handler = make_handler(store, key, Faults(args), args.quiet, stopping,
                           args.allow_origin or DEFAULT_ORIGINS)
    server = ThreadingHTTPServer((args.host, args.port), handler)
    server.daemon_threads = True
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(f"{port}\n")
        os.replace(tmp, args.port_file)
    print(f"collector: listening on http://{args.host}:{port}/events, events into {args.db}",
          file=sys.stderr, flush=True)

    def stop(*_):
        stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.serve_forever()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
