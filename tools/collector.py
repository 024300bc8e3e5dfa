#!/usr/bin/env python3
"""Collects the game's analytics events over HTTP into an SQLite file.

    python3 tools/collector.py --db events.db --settings content/settings.json [--port 8787]
        [--tls-cert server.pem --tls-key server.key]

The game posts batches to http://HOST:PORT/events (the setting "analytics_url"): gzip NDJSON,
one event object a line, the application key in the X-Analytics-Key header. Events are stored
once per (install, session, seq), so a batch sent again after a lost answer adds nothing. A line
that is not an event or cannot be stored (an integer past 64 bits, a lone surrogate) is kept in
the table "rejected" and counted, and the rest of its batch is stored. A body that is cut short
or cannot be unpacked is answered 400 with nothing stored; every gzip member is read. The key
comes from SALVO_COLLECTOR_KEY, --key-file or the game's settings.json (--settings), never from
the command line itself (other users can read that). Listens on 127.0.0.1 unless told
otherwise; with --tls-cert and --tls-key it speaks https. A connection that sends nothing for
--idle-timeout seconds is closed.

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
import ssl
import sys
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

KEY_HEADER = "X-Analytics-Key"
MAX_BODY = 8 << 20  # bytes on the wire
MAX_EVENTS_BYTES = 16 << 20  # after gunzip: a small body must not unpack into gigabytes
MAX_REJECTED_LINE = 64 << 10  # characters of a rejected line kept for a look
INT64 = (-(1 << 63), (1 << 63) - 1)

SCHEMA = """
CREATE TABLE IF NOT EXISTS events(
  session TEXT NOT NULL,
  seq INTEGER NOT NULL,
  name TEXT NOT NULL,
  time REAL,
  properties TEXT NOT NULL,
  received REAL NOT NULL,
  install TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (install, session, seq));
CREATE TABLE IF NOT EXISTS rejected(
  received REAL NOT NULL,
  reason TEXT NOT NULL,
  line TEXT NOT NULL);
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
        columns = [r[1] for r in self.db.execute("PRAGMA table_info(events)")]
        if columns and "install" not in columns:
            # A database from before events carried their install: its rows keep '' and its
            # key stays (session, seq), as unique in practice (a session is random per run).
            self.db.execute("ALTER TABLE events ADD COLUMN install TEXT NOT NULL DEFAULT ''")
        self.db.executescript(SCHEMA)

    def add(self, events, rejects=()):
        """Stores events and (reason, line) rejects in one transaction; an event the database
        refuses becomes a reject. Returns (stored, duplicates, rejected)."""
        now = time.time()
        stored = duplicates = 0
        rejects = list(rejects)
        with self.lock:
            self.db.execute("BEGIN IMMEDIATE")
            try:
                for e in events:
                    try:
                        cur = self.db.execute(
                            "INSERT OR IGNORE INTO events(session, seq, name, time, properties, "
                            "received, install) VALUES (?, ?, ?, ?, ?, ?, ?)",
                            (e["session"], e["seq"], e["name"], e.get("time"),
                             json.dumps(e["properties"]), now, e.get("install", "")))
                    except (sqlite3.Error, OverflowError, UnicodeError, ValueError) as err:
                        rejects.append((f"not storable ({err})", json.dumps(e)))
                        continue
                    stored += cur.rowcount
                    duplicates += 1 - cur.rowcount
                for reason, line in rejects:
                    self.db.execute("INSERT INTO rejected VALUES (?, ?, ?)",
                                    (now, reason, printable(line[:MAX_REJECTED_LINE])))
                self.db.execute("COMMIT")
            except BaseException:
                self.db.execute("ROLLBACK")
                raise
        return stored, duplicates, len(rejects)

    def log_request(self, path, status, events=0, stored=0, duplicates=0, rejected=0):
        with self.lock:
            self.db.execute("INSERT INTO requests VALUES (?, ?, ?, ?, ?, ?, ?)",
                            (time.time(), printable(path[:200]), status, events, stored,
                             duplicates, rejected))


def printable(text):
    """Text SQLite can hold: lone surrogates become U+FFFD."""
    return text.encode("utf-8", "replace").decode("utf-8")


def storable(v):
    """True when v holds no integer past 64 bits and no text UTF-8 cannot carry."""
    if isinstance(v, bool) or v is None or isinstance(v, float):
        return True
    if isinstance(v, int):
        return INT64[0] <= v <= INT64[1]
    if isinstance(v, str):
        try:
            v.encode("utf-8")
            return True
        except UnicodeEncodeError:
            return False
    if isinstance(v, dict):
        return all(storable(k) and storable(x) for k, x in v.items())
    if isinstance(v, list):
        return all(storable(x) for x in v)
    return False


def parse_event(line):
    """(event, None) for an event line, else (None, why)."""
    try:
        e = json.loads(line)
    except ValueError:
        return None, "not JSON"
    if not isinstance(e, dict):
        return None, "not an object"
    ok = (isinstance(e.get("name"), str) and isinstance(e.get("session"), str)
          and e["session"] != "" and isinstance(e.get("seq"), int)
          and not isinstance(e.get("seq"), bool) and isinstance(e.get("properties"), dict)
          and isinstance(e.get("install", ""), str)
          and (e.get("time") is None or (isinstance(e.get("time"), (int, float))
                                         and not isinstance(e.get("time"), bool))))
    if not ok:
        return None, "not an event"
    if not storable(e):
        return None, "an integer past 64 bits or a lone surrogate"
    return e, None


class BadBody(Exception):
    pass


def gunzip(data):
    """Every member of a gzip body; OverflowError past the cap, BadBody when cut short or
    followed by something that is not gzip."""
    out = []
    size = 0
    while data:
        d = zlib.decompressobj(16 + zlib.MAX_WBITS)
        try:
            chunk = d.decompress(data, MAX_EVENTS_BYTES + 1 - size)
            if d.unconsumed_tail:
                raise OverflowError
            chunk += d.flush()
        except zlib.error as err:
            raise BadBody(f"not gzip ({err})")
        size += len(chunk)
        if size > MAX_EVENTS_BYTES:
            raise OverflowError
        if not d.eof:
            raise BadBody("gzip body cut short")
        out.append(chunk)
        data = d.unused_data
    if not out:
        raise BadBody("empty gzip body")
    return b"".join(out)


class Faults:
    """Misbehaviour asked for on the command line; counts shared by all handler threads."""

    def __init__(self, args):
        self.lock = threading.Lock()
        self.fail_status, self.fail_left = None, 0
        if args.fail:
            self.fail_status, self.fail_left = args.fail  # a count of -1: every request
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


def make_handler(store, key, faults, quiet, stopping, idle_timeout, origins=DEFAULT_ORIGINS):
    expected = key.encode()
    origins = frozenset(origins)

    class Handler(BaseHTTPRequestHandler):
        server_version = "salvo-collector"
        protocol_version = "HTTP/1.1"
        # The socket's timeout: a connection that sends nothing for this long (between
        # requests, or in the middle of one) is closed, so idle clients hold no thread.
        timeout = idle_timeout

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
            except BadBody as err:
                return self.refuse(400, str(err))
            except UnicodeDecodeError:
                return self.refuse(400, "not UTF-8")
            lines = [l for l in text.split("\n") if l.strip()]
            events, rejects = [], []
            for line in lines:
                e, why = parse_event(line)
                if e is None:
                    rejects.append((why, line))
                else:
                    events.append(e)
            stored, dups, rejected = store.add(events, rejects)
            store.log_request(self.path, 200, len(lines), stored, dups, rejected)
            self.say(f"200 {len(lines)} events, {stored} new, {dups} repeats, {rejected} rejected")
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
            try:
                key = json.load(f).get("analytics_key", "")
            except (ValueError, AttributeError):
                raise ValueError(f"{args.settings}: not a settings file (a JSON object)")
        return key.strip() if isinstance(key, str) else ""
    return os.environ.get("SALVO_COLLECTOR_KEY", "").strip()


def fail_spec(text):
    status, _, count = text.partition(":")
    try:
        status, count = int(status), (int(count) if count else -1)
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected STATUS[:COUNT], got {text!r}")
    if not 100 <= status <= 599 or count < -1:
        raise argparse.ArgumentTypeError(f"expected STATUS[:COUNT], got {text!r}")
    return status, count


def port_number(text):
    try:
        port = int(text)
    except ValueError:
        port = -1
    if not 0 <= port <= 65535:
        raise argparse.ArgumentTypeError(f"expected a port from 0 to 65535, got {text!r}")
    return port


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that broke off (a refused certificate, a reset) is its own business; one
        # line, not a traceback.
        err = sys.exc_info()[1]
        if isinstance(err, (ssl.SSLError, ConnectionError, TimeoutError, OSError)):
            if not self.quiet:
                print(f"collector: connection from {client_address[0]} ended: {err}",
                      file=sys.stderr, flush=True)
            return
        super().handle_error(request, client_address)


def serve(args):
    key = read_key(args)
    if not key:
        raise SystemExit("collector: no key: set SALVO_COLLECTOR_KEY, --key-file or --settings")
    if bool(args.tls_cert) != bool(args.tls_key):
        raise SystemExit("collector: --tls-cert and --tls-key go together")
    context = None
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        try:
            context.load_cert_chain(args.tls_cert, args.tls_key)
        except (ssl.SSLError, OSError) as err:
            raise SystemExit(f"collector: cannot use {args.tls_cert} / {args.tls_key}: {err}")
    try:
        store = Store(args.db)
    except sqlite3.Error as err:
        raise SystemExit(f"collector: {args.db}: not usable as the events database ({err})")
    stopping = threading.Event()
    handler = make_handler(store, key, Faults(args), args.quiet, stopping, args.idle_timeout,
                           args.allow_origin or DEFAULT_ORIGINS)
    try:
        server = Server((args.host, args.port), handler)
    except OSError as err:
        raise SystemExit(f"collector: cannot listen on {args.host}:{args.port}: "
                         f"{err.strerror or err}")
    server.quiet = args.quiet
    if context:
        # The handshake happens in the connection's own thread, under its idle timeout, so a
        # client that never finishes it holds up nobody else.
        server.socket = context.wrap_socket(server.socket, server_side=True,
                                            do_handshake_on_connect=False)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(f"{port}\n")
        os.replace(tmp, args.port_file)
    scheme = "https" if context else "http"
    print(f"collector: listening on {scheme}://{args.host}:{port}/events, events into {args.db}",
          file=sys.stderr, flush=True)

    def stop(*_):
        stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.serve_forever()
    server.server_close()
    return 0


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--db", required=True, help="SQLite file for the events")
    p.add_argument("--host", default="127.0.0.1", help="address to listen on (127.0.0.1)")
    p.add_argument("--port", type=port_number, default=8787, help="port (0: any free one)")
    p.add_argument("--port-file", help="write the port here once listening")
    p.add_argument("--key-file", help="file holding the application key")
    p.add_argument("--settings", help="the game's settings.json: its analytics_key")
    p.add_argument("--tls-cert", help="certificate chain (PEM): serve https")
    p.add_argument("--tls-key", help="the certificate's private key (PEM)")
    p.add_argument("--idle-timeout", type=float, default=30.0, metavar="SECONDS",
                   help="close a connection that sends nothing for this long (30)")
    p.add_argument("--quiet", action="store_true", help="no line per request")
    p.add_argument("--allow-origin", action="append", metavar="ORIGIN",
                   help="a web page origin that may post (scheme://host:port; repeatable; "
                        "default: " + " and ".join(DEFAULT_ORIGINS) + ")")
    p.add_argument("--fail", metavar="STATUS[:COUNT]", type=fail_spec,
                   help="answer STATUS (without storing) to the first COUNT posts, or to all")
    p.add_argument("--retry-after", type=int, default=0, help="with --fail: a Retry-After")
    p.add_argument("--stall", action="store_true", help="never answer a post")
    p.add_argument("--drop-after-store", type=int, default=0, metavar="N",
                   help="store the first N posts, then close without answering")
    args = p.parse_args(argv)
    if args.idle_timeout <= 0:
        p.error("--idle-timeout: expected a number of seconds above 0")
    try:
        return serve(args)
    except (OSError, sqlite3.Error, ValueError) as err:
        where = getattr(err, "filename", None)
        raise SystemExit(f"collector: {where + ': ' if where else ''}"
                         f"{getattr(err, 'strerror', None) or err}")


if __name__ == "__main__":
    sys.exit(main())
