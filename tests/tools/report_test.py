"""tools/report.py on a small made-up cohort whose funnel is known."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)
import collector  # noqa: E402  (its Store writes a real collector database)


class Player:
    def __init__(self, session):
        self.session, self.seq, self.events = session, 0, []

    def send(self, name, **props):
        self.seq += 1
        self.events.append({"name": name, "properties": props, "seq": self.seq,
                            "time": 1000.0 + self.seq, "session": self.session})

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
        self.assertIn("3 players (sessions)", md)
        # level | reaching | share | started | finished | failed | per finish | ring | sh | rev
        self.assertEqual(table_row(md, 1),
                         ["1", "3", "100.0%", "4", "2", "2", "2.00", "2 (100%)", "0", "0"])
        self.assertEqual(table_row(md, 2),
                         ["2", "2", "66.7%", "2", "1", "2", "3.00", "3 (50%)", "1", "1"])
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

    def test_unreadable_input_is_named(self):
        r = subprocess.run([sys.executable, os.path.join(TOOLS, "report.py"), "--out",
                            os.path.join(self.dir.name, "o"), self.jsonl + ".missing"],
                           capture_output=True, text=True)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("events.jsonl.missing", r.stderr)


if __name__ == "__main__":
    unittest.main()
