"""The scale-out path end to end: a simulated cohort on the real game sends its batches through
the real uploader, once to tools/collector.py (SQLite) and once, unchanged, to Debian's
clickhouse-server on 127.0.0.1 with its data in a temporary folder. Every event must arrive,
repeats must count once, and the funnel report must say the same from both.

    python3 tests/analytics/clickhouse_test.py SALVO_COHORT
"""

import gzip
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
TOOLS = os.path.join(ROOT, "tools")
sys.path.insert(0, TOOLS)
import clickhouse_server  # noqa: E402

KEY = "0123456789abcdef0123456789abcdef"
PLAYERS, BATCHES, SEED = 12, 2, 11
COHORT = None  # salvo-cohort, from the command line


def start_collector(folder):
    port_file = os.path.join(folder, "port")
    proc = subprocess.Popen(
        [sys.executable, os.path.join(TOOLS, "collector.py"), "--db",
         os.path.join(folder, "collector.db"), "--port", "0", "--port-file", port_file,
         "--quiet"], env=dict(os.environ, SALVO_COLLECTOR_KEY=KEY))
    deadline = time.time() + 15
    while not os.path.exists(port_file):
        if time.time() > deadline or proc.poll() is not None:
            proc.kill()
            raise RuntimeError("the collector did not start")
        time.sleep(0.05)
    with open(port_file, encoding="utf-8") as f:
        return proc, f"http://127.0.0.1:{int(f.read())}/events"


def cohorts(url, work):
    """The cohort in BATCHES processes at once, posting to `url`; (events sent, undelivered)."""
    env = dict(os.environ, SALVO_SETTING_ANALYTICS_URL=url, SALVO_SETTING_ANALYTICS_KEY=KEY,
               SALVO_COHORT_KEEP="1")
    per = PLAYERS // BATCHES
    procs = [subprocess.Popen([COHORT, "--players", str(per), "--first", str(b * per), "--seed",
                               str(SEED), "--work-dir", os.path.join(work, f"batch-{b}")],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True) for b in range(BATCHES)]
    return procs


def tally(procs):
    sent = undelivered = players = 0
    for p in procs:
        out, _ = p.communicate(timeout=900)
        if p.returncode != 0:
            raise RuntimeError(f"salvo-cohort exited {p.returncode}")
        for line in out.splitlines():
            if line.startswith("player "):
                words = line.split()
                players += 1
                sent += int(words[words.index("events,") - 1])
                undelivered += int(words[words.index("undelivered") - 1])
    return players, sent, undelivered


def report(out, *inputs):
    r = subprocess.run([sys.executable, os.path.join(TOOLS, "report.py"), "--out", out,
                        "--no-charts", *inputs], capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError(r.stderr)
    with open(os.path.join(out, "report.md"), encoding="utf-8") as f:
        return f.read()


def body(md):
    return md[md.index("| | |"):]  # what follows the line naming the sources


class ClickHouseTest(unittest.TestCase):
    def test_cohort_through_the_uploader_gives_the_same_funnel_on_both_engines(self):
        with tempfile.TemporaryDirectory(prefix="salvo-ch-test-") as d:
            collector, url = start_collector(d)
            ch = clickhouse_server.ClickHouse(os.path.join(d, "clickhouse"))
            try:
                ch.start()
                both = (cohorts(url, os.path.join(d, "to-sqlite"))
                        + cohorts(ch.ingest_url(), os.path.join(d, "to-clickhouse")))
                into_sqlite = tally(both[:BATCHES])
                into_clickhouse = tally(both[BATCHES:])
                self.assertEqual(into_sqlite, into_clickhouse, "the same seeds, the same play")
                players, sent, undelivered = into_clickhouse
                self.assertEqual((players, undelivered), (PLAYERS, 0))
                count = lambda: int(ch.query("SELECT count(*) FROM salvo.funnel_events"))  # noqa
                self.assertEqual(count(), sent)

                # A batch sent again (a lost answer): more rows, the same events.
                first = os.path.join(d, "to-clickhouse", "batch-0", "player-0", "events.jsonl")
                with open(first, "rb") as f:
                    again = gzip.compress(f.read())
                req = urllib.request.Request(ch.ingest_url(), data=again, method="POST",
                                             headers={"Content-Encoding": "gzip"})
                urllib.request.urlopen(req, timeout=60).read()
                self.assertGreater(int(ch.query("SELECT count(*) FROM salvo.events")), sent)
                self.assertEqual(count(), sent)
                players_ch = int(ch.query("SELECT count(DISTINCT player) FROM salvo.funnel_events"))
                self.assertEqual(players_ch, PLAYERS)

                sqlite = report(os.path.join(d, "r-sqlite"), os.path.join(d, "collector.db"))
                clickhouse = report(os.path.join(d, "r-ch"), "--clickhouse",
                                    ch.url + "?database=salvo")
                self.assertIn(f"{PLAYERS} players (installs), {sent} events", sqlite)
                self.assertIn(f"{PLAYERS} players (installs), {sent} events", clickhouse)
                self.assertEqual(body(clickhouse), body(sqlite))
                self.assertIn(f"| 1 | {PLAYERS} | 100.0% |", sqlite)
            finally:
                ch.stop()
                collector.terminate()
                collector.wait(timeout=30)


if __name__ == "__main__":
    COHORT = sys.argv.pop(1)
    unittest.main()
