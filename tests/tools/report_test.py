"""tools/report.py on a small made-up cohort whose funnel is known."""

import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)
import collector  # noqa: E402  (its Store writes a real collector database)


class Player:
    def __init__(self, install, session=None):
        self.install, self.session, self.seq, self.events = install, session or install, 0, []

    def restart(self):
        """The game started again: a new session, the same install."""
        self.session, self.seq = self.session + "+", 0

    def send(self, name, **props):
        self.seq += 1
        self.events.append({"name": name, "properties": props, "seq": self.seq,
                            "time": 1000.0 + self.seq, "session": self.session,
                            "install": self.install})

    def fail(self, level, attempt, ring):
        if ring > 1:
            self.send("STARTLEVEL", level_number=level, attempt_number=attempt)
        self.send("LEVELFAILED", level_number=level, attempt_number=attempt, shield=0,
                  ad_watch_recover=0, ring=ring)

    def finish(self, level, attempt):
        self.send("STARTLEVEL", level_number=level, attempt_number=attempt)
        self.send("LEVELFINISHED", level_number=level, attempt_number=attempt, shield=0,
                  ad_watch_recover=0)


def cohort():
    a, b, c = Player("a"), Player("b"), Player("c")
    a.finish(1, 1)
    a.fail(2, 1, 3)
    a.restart()  # one player for all that, who comes back
    a.fail(2, 2, 1)  # a first shot into the gap: no STARTLEVEL
    a.send("SHIELDUSED", level_number=2, attempt_number=3, ring=2)
    a.finish(2, 3)
    a.send("CANNONCLICK", level_number=3)
    a.send("SELECTCANNON", level_number=3, cannon_type="cannon3")
    a.fail(3, 1, 2)
    b.fail(1, 1, 2)
    b.finish(1, 2)
    b.send("RECOVERED", level_number=2, attempt_number=1, ring=2)
    b.send("SELECTCANNON", level_number=2, cannon_type="cannon3")
    c.fail(1, 1, 2)
    return a, b, c


def table_row(md, level):
    for line in md.splitlines():
        cells = [x.strip() for x in line.strip("|").split("|")]
        if cells and cells[0] == str(level):
            return cells
    return None


class ReportTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        a, b, c = cohort()
        # a and half of b in a file, all of b and c in a collector database: b's first half is
        # in both and must count once.
        self.jsonl = os.path.join(d, "events.jsonl")
        with open(self.jsonl, "w", encoding="utf-8") as f:
            for e in a.events + b.events[:2]:
                f.write(json.dumps(e) + "\n")
            f.write("{not json\n")
        self.db = os.path.join(d, "collector.db")
        collector.Store(self.db).add(b.events + c.events)

    def tearDown(self):
        self.dir.cleanup()

    def run_report(self, *extra):
        out = os.path.join(self.dir.name, "out")
        r = subprocess.run([sys.executable, os.path.join(TOOLS, "report.py"), "--out", out,
                            *extra, self.jsonl, self.db], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(out, "report.md"), encoding="utf-8") as f:
            return out, f.read(), r.stderr

    def test_funnel_per_level(self):
        out, md, err = self.run_report()
        self.assertIn("events.jsonl:", err)  # the bad line, by file and line
        self.assertIn("3 players (installs)", md)
        # level | reaching | share | started | finished | failed | per finish | ring | sh | rev
        self.assertEqual(table_row(md, 1),
                         ["1", "3", "100.0%", "4", "2", "2", "2.00", "2 (100%)", "0", "0"])
        self.assertEqual(table_row(md, 2),
                         ["2", "2", "66.7%", "2", "1", "2", "3.00", "1 (50%)", "1", "1"])
        self.assertEqual(table_row(md, 3),
                         ["3", "1", "33.3%", "1", "0", "1", "–", "2 (100%)", "0", "0"])
        self.assertIsNone(table_row(md, 4))
        self.assertIn("| cannon3 | 2 |", md)
        for png in ("dropoff.png", "attempts.png", "attempts_per_finish.png", "fail_rings.png",
                    "shield_revive_cannons.png"):
            self.assertIn(f"]({png})", md)
            with open(os.path.join(out, png), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n", png)

    def test_markdown_only(self):
        out, md, _ = self.run_report("--no-charts")
        self.assertEqual(os.listdir(out), ["report.md"])
        self.assertNotIn(".png", md)

    def test_one_database_read_in_place_gives_the_same_numbers(self):
        _, mixed, _ = self.run_report("--no-charts")
        db = os.path.join(self.dir.name, "all.db")
        a, b, c = cohort()
        collector.Store(db).add(a.events + b.events + c.events)
        out = os.path.join(self.dir.name, "single")
        r = subprocess.run([sys.executable, os.path.join(TOOLS, "report.py"), "--out", out,
                            "--no-charts", db], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(out, "report.md"), encoding="utf-8") as f:
            single = f.read()
        body = lambda md: md[md.index("| | |"):]  # noqa: E731  (after the sources)
        self.assertEqual(body(single), body(mixed))

    def test_events_from_before_installs_count_by_session(self):
        old = os.path.join(self.dir.name, "old.jsonl")
        with open(old, "w", encoding="utf-8") as f:
            for session in ("s1", "s2"):
                f.write(json.dumps({"name": "STARTLEVEL", "session": session, "seq": 1,
                                    "properties": {"level_number": 1}}) + "\n")
        out = os.path.join(self.dir.name, "old")
        r = subprocess.run([sys.executable, os.path.join(TOOLS, "report.py"), "--out", out,
                            "--no-charts", old], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(out, "report.md"), encoding="utf-8") as f:
            self.assertIn("2 players (installs)", f.read())

    def test_bad_inputs_fail_with_one_line(self):
        d = self.dir.name
        garbage = os.path.join(d, "garbage.bin")
        with open(garbage, "wb") as f:
            f.write(os.urandom(4000) + b"\n{\"not\": \"an event\"}\n")
        empty = os.path.join(d, "empty.jsonl")
        open(empty, "w").close()
        notdb = os.path.join(d, "other.db")
        sqlite3.connect(notdb).execute("CREATE TABLE t(x)").connection.close()
        cases = [([garbage], "garbage.bin: not an events file"),
                 ([self.jsonl, garbage], "garbage.bin: not an events file"),
                 ([empty], "no events"),
                 ([notdb], "other.db: not a collector database"),
                 ([os.path.join(d, "missing.jsonl")], "missing.jsonl"),
                 (["--clickhouse", "http://127.0.0.1:9/"], "cannot reach ClickHouse"),
                 ([], "give events files")]
        for inputs, said in cases:
            with self.subTest(inputs=inputs):
                r = subprocess.run([sys.executable, os.path.join(TOOLS, "report.py"), "--out",
                                    os.path.join(d, "o"), "--no-charts", *inputs],
                                   capture_output=True, text=True)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(said, r.stderr)
                self.assertNotIn("Traceback", r.stderr)

    def test_unreadable_input_is_named(self):
        r = subprocess.run([sys.executable, os.path.join(TOOLS, "report.py"), "--out",
                            os.path.join(self.dir.name, "o"), self.jsonl + ".missing"],
                           capture_output=True, text=True)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("events.jsonl.missing", r.stderr)


if __name__ == "__main__":
    unittest.main()
