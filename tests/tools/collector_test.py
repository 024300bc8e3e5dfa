"""tools/collector.py as a client sees it: the key, the body checks, deduplication, faults."""

import gzip
import json
import os
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
KEY = "0123456789abcdef0123456789abcdef"


def event(session, seq, name="STARTLEVEL", **props):
    return {"name": name, "properties": props or {"level_number": 1}, "seq": seq,
            "time": 1.5, "session": session}


def ndjson(events):
    return "".join(json.dumps(e) + "\n" for e in events).encode()


def collector(*args, db=None):
    """Runs the collector to its end (for its argument checks): (rc, stderr)."""
    r = subprocess.run([sys.executable, os.path.join(TOOLS, "collector.py"), *args],
                       env=dict(os.environ, SALVO_COLLECTOR_KEY=KEY), capture_output=True,
                       text=True, timeout=30)
    return r.returncode, r.stderr


class CollectorBase(unittest.TestCase):
    extra = []  # more collector arguments

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.db = os.path.join(self.dir.name, "c.db")
        self.prepare()
        port_file = os.path.join(self.dir.name, "port")
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(TOOLS, "collector.py"), "--db", self.db, "--port", "0",
             "--port-file", port_file, "--quiet", *self.extra],
            env=dict(os.environ, SALVO_COLLECTOR_KEY=KEY), stderr=subprocess.PIPE)
        deadline = time.time() + 10
        while not os.path.exists(port_file):
            self.assertLess(time.time(), deadline, "collector did not start")
            time.sleep(0.01)
        with open(port_file, encoding="utf-8") as f:
            self.port = int(f.read())
        self.url = f"http://127.0.0.1:{self.port}/events"

    def prepare(self):
        pass

    def tearDown(self):
        self.proc.terminate()
        _, err = self.proc.communicate(timeout=10)
        self.assertNotIn(KEY.encode(), err)
        self.assertNotIn(b"Traceback", err)
        self.dir.cleanup()

    def post(self, body, key=KEY, ctype="application/x-ndjson", encoding="gzip", url=None):
        headers = {"Content-Type": ctype}
        if key is not None:
            headers["X-Analytics-Key"] = key
        if encoding:
            headers["Content-Encoding"] = encoding
        req = urllib.request.Request(url or self.url, data=body, headers=headers, method="POST")
        try:
            with urllib.request.urlopen(req, timeout=10) as r:
                return r.status, json.loads(r.read())
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read())

    def stored(self):
        with sqlite3.connect(self.db) as db:
            return db.execute("SELECT session, seq, name, properties FROM events "
                              "ORDER BY session, seq").fetchall()

    def query(self, sql):
        with sqlite3.connect(self.db) as db:
            return db.execute(sql).fetchall()


class CollectorTest(CollectorBase):
    def test_repeats_are_stored_once(self):
        batch = [event("s1", 1), event("s1", 2), event("s2", 1, "SELECTCANNON",
                                                       level_number=2, cannon_type="cannon3")]
        self.assertEqual(self.post(gzip.compress(ndjson(batch))),
                         (200, {"stored": 3, "duplicates": 0, "rejected": 0}))
        again = batch[1:] + [event("s1", 3)]
        self.assertEqual(self.post(gzip.compress(ndjson(again))),
                         (200, {"stored": 1, "duplicates": 2, "rejected": 0}))
        rows = self.stored()
        self.assertEqual([(r[0], r[1]) for r in rows], [("s1", 1), ("s1", 2), ("s1", 3), ("s2", 1)])
        self.assertEqual(json.loads(rows[3][3]), {"level_number": 2, "cannon_type": "cannon3"})

    def test_a_web_page_of_an_allowed_origin_may_post_and_still_needs_the_key(self):
        page, other = "http://127.0.0.1:8080", "http://elsewhere.example:8080"

        def ask(method, origin, body=None, key=KEY):
            headers = {"Origin": origin, "Content-Type": "application/x-ndjson",
                       "Content-Encoding": "gzip"}
            if method == "OPTIONS":
                headers = {"Origin": origin, "Access-Control-Request-Method": "POST",
                           "Access-Control-Request-Headers": "content-type,x-analytics-key"}
            elif key:
                headers["X-Analytics-Key"] = key
            req = urllib.request.Request(self.url, data=body, headers=headers, method=method)
            try:
                with urllib.request.urlopen(req, timeout=10) as r:
                    return r.status, r.headers
            except urllib.error.HTTPError as e:
                return e.code, e.headers

        status, h = ask("OPTIONS", page)
        self.assertEqual(status, 204)
        self.assertEqual(h["Access-Control-Allow-Origin"], page)
        self.assertIn("X-Analytics-Key", h["Access-Control-Allow-Headers"])
        self.assertIn("Content-Encoding", h["Access-Control-Allow-Headers"])
        status, h = ask("OPTIONS", other)
        self.assertEqual(status, 403)
        self.assertIsNone(h["Access-Control-Allow-Origin"])

        body = gzip.compress(ndjson([event("web", 1)]))
        status, h = ask("POST", page, body)
        self.assertEqual((status, h["Access-Control-Allow-Origin"]), (200, page))
        self.assertIn("Retry-After", h["Access-Control-Expose-Headers"])
        # The key check is the same for a page: refused, and the page may read the refusal.
        status, h = ask("POST", page, gzip.compress(ndjson([event("web", 2)])), key="wrong")
        self.assertEqual((status, h["Access-Control-Allow-Origin"]), (401, page))
        # Another origin's script never reads an answer.
        status, h = ask("POST", other, gzip.compress(ndjson([event("web", 3)])))
        self.assertIsNone(h["Access-Control-Allow-Origin"])
        self.assertEqual([(r[0], r[1]) for r in self.stored()], [("web", 1), ("web", 3)])

    def test_requests_without_the_right_key_store_nothing(self):
        body = gzip.compress(ndjson([event("s", 1)]))
        for key in (None, "", KEY[:-1], KEY + "0", KEY.upper(), "x" * 32):
            with self.subTest(key=key):
                self.assertEqual(self.post(body, key=key)[0], 401)
        self.assertEqual(self.stored(), [])

    def test_bad_bodies_are_refused_with_a_4xx(self):
        good = ndjson([event("s", 1)])
        cases = [
            ("plain text type", dict(body=gzip.compress(good), ctype="text/plain"), 415),
            ("unknown encoding", dict(body=good, encoding="br"), 415),
            ("not gzip", dict(body=b"\x1f\x8bnot really", encoding="gzip"), 400),
            ("gzip cut short", dict(body=gzip.compress(good * 50)[:-12]), 400),
            ("gzip then garbage", dict(body=gzip.compress(good) + b"garbage"), 400),
            ("empty gzip body", dict(body=b""), 400),
            ("not UTF-8", dict(body=gzip.compress(b"\xff\xfe\n")), 400),
            ("gzip bomb", dict(body=gzip.compress(b" " * (17 << 20))), 413),
            ("other path", dict(body=gzip.compress(good), url=self.url[:-len("events")] + "x"),
             404),
        ]
        for what, kw, status in cases:
            with self.subTest(what):
                self.assertEqual(self.post(**kw)[0], status)
        self.assertEqual(self.stored(), [])

    def test_lines_that_are_not_events_are_counted_and_skipped(self):
        lines = [json.dumps(event("s", 1)), "{broken", json.dumps([1, 2]),
                 json.dumps({"name": "X", "seq": "1", "session": "s", "properties": {}}),
                 json.dumps({"name": "X", "seq": 2, "session": "", "properties": {}}),
                 json.dumps({"name": "X", "seq": True, "session": "s", "properties": {}}),
                 json.dumps(event("s", 2)), ""]
        self.assertEqual(self.post("\n".join(lines).encode(), encoding=None),
                         (200, {"stored": 2, "duplicates": 0, "rejected": 5}))
        self.assertEqual(len(self.stored()), 2)


    def test_lines_that_cannot_be_stored_are_kept_aside_and_the_rest_stored(self):
        lines = [json.dumps(event("s", 1)),
                 json.dumps(event("s", 1 << 64)),  # a seq past 64 bits
                 '{"name": "STARTLEVEL", "properties": {}, "seq": 3, "session": "\\ud800"}',
                 json.dumps(event("s", 4, level_number=1 << 70)),
                 json.dumps(event("s", 5))]
        body = gzip.compress("\n".join(lines).encode())
        self.assertEqual(self.post(body), (200, {"stored": 2, "duplicates": 0, "rejected": 3}))
        self.assertEqual([r[1] for r in self.stored()], [1, 5])
        kept = self.query("SELECT reason, line FROM rejected ORDER BY rowid")
        self.assertEqual([line for _, line in kept], lines[1:4])
        self.assertTrue(all("64 bits" in why for why, _ in kept), kept)
        self.assertEqual(self.query("SELECT events, stored, rejected FROM requests"),
                         [(5, 2, 3)])

    def test_every_gzip_member_is_read(self):
        body = (gzip.compress(ndjson([event("s", 1), event("s", 2)]))
                + gzip.compress(ndjson([event("s", 3)])))
        self.assertEqual(self.post(body), (200, {"stored": 3, "duplicates": 0, "rejected": 0}))

    def test_events_carry_their_install(self):
        batch = [dict(event("s", 1), install="a"), dict(event("s", 1), install="b"),
                 dict(event("s", 1), install="a"), event("s", 1),
                 dict(event("s", 2), install=7)]
        self.assertEqual(self.post(gzip.compress(ndjson(batch))),
                         (200, {"stored": 3, "duplicates": 1, "rejected": 1}))
        self.assertEqual(self.query("SELECT install, session, seq FROM events ORDER BY install"),
                         [("", "s", 1), ("a", "s", 1), ("b", "s", 1)])


class IdleTest(CollectorBase):
    extra = ["--idle-timeout", "0.5"]

    def test_idle_and_stalled_connections_are_closed(self):
        head = (f"POST /events HTTP/1.1\r\nHost: x\r\nX-Analytics-Key: {KEY}\r\n"
                "Content-Type: application/x-ndjson\r\nContent-Length: 100\r\n\r\n{")
        for what, send in (("nothing sent", b""), ("half a request", head.encode())):
            with self.subTest(what), socket.create_connection(("127.0.0.1", self.port)) as s:
                s.sendall(send)
                s.settimeout(5)
                started = time.time()
                self.assertEqual(s.recv(100), b"")  # closed by the collector, not by us
                self.assertLess(time.time() - started, 4)
        self.assertEqual(self.post(gzip.compress(ndjson([event("s", 1)])))[0], 200)


class OldDatabaseTest(CollectorBase):
    def prepare(self):
        with sqlite3.connect(self.db) as db:
            db.executescript("""
                CREATE TABLE events(session TEXT NOT NULL, seq INTEGER NOT NULL,
                  name TEXT NOT NULL, time REAL, properties TEXT NOT NULL, received REAL NOT NULL,
                  PRIMARY KEY (session, seq));
                INSERT INTO events VALUES ('old', 1, 'STARTLEVEL', 1.0, '{}', 2.0);""")

    def test_a_database_from_before_installs_takes_new_events(self):
        self.assertEqual(self.post(gzip.compress(ndjson([dict(event("s", 1), install="a")]))),
                         (200, {"stored": 1, "duplicates": 0, "rejected": 0}))
        self.assertEqual(self.query("SELECT install, session FROM events ORDER BY session"),
                         [("", "old"), ("a", "s")])


class ArgumentsTest(unittest.TestCase):
    def test_bad_arguments_give_one_line_and_a_nonzero_exit(self):
        with tempfile.TemporaryDirectory() as d:
            cases = [
                (["--db", os.path.join(d, "no/such/dir/c.db")], "no/such/dir/c.db"),
                (["--db", d], d),  # a folder
                (["--db", os.path.join(d, "c.db"), "--fail", "abc"], "--fail"),
                (["--db", os.path.join(d, "c.db"), "--tls-cert", os.path.join(d, "none.pem"),
                  "--tls-key", os.path.join(d, "none.key")], "none.pem"),
                (["--db", os.path.join(d, "c.db"), "--tls-cert", "x.pem"], "--tls-key"),
                (["--db", os.path.join(d, "c.db"), "--key-file", os.path.join(d, "nokey")],
                 "nokey"),
                (["--db", os.path.join(d, "c.db"), "--port", "99999"], "99999"),
            ]
            for args, named in cases:
                with self.subTest(args=args):
                    rc, err = collector(*args)
                    self.assertNotEqual(rc, 0)
                    self.assertNotIn("Traceback", err)
                    self.assertIn(named, err)
                    self.assertEqual(len(err.strip().splitlines()[-1:]), 1)


if __name__ == "__main__":
    unittest.main()
