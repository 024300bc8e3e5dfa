#!/usr/bin/env python3
"""Plays a simulated cohort through the uploader into the collector and writes its report.

    /usr/bin/python3 tools/simulate_cohort.py --build BUILD_DIR --out docs/analytics-example

Starts tools/collector.py on 127.0.0.1 (a free port), runs salvo-cohort from the build folder
in parallel batches of players with "analytics_url" pointing at it, checks that every event the
players sent was stored, then runs tools/report.py on the collector's database. A tool run for
the docs, not a test: 1000 players take some minutes on a few cores.
"""

import argparse
import collections
import concurrent.futures
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LINE = re.compile(r"player (\d+) \((\w+)\): (\d+) levels in (\d+) attempts, (\d+) events, "
                  r"(\d+) undelivered( \(the bot got stuck: [^)]*\))?")


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", required=True, help="build folder holding salvo-cohort")
    p.add_argument("--out", required=True, help="folder for the report")
    p.add_argument("--players", type=int, default=1000)
    p.add_argument("--batch", type=int, default=10, help="players per salvo-cohort process")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    p.add_argument("--seed", type=int, default=2026)
    p.add_argument("--skilled", type=float, default=0.3,
                   help="share of skilled players (the rest are casual)")
    p.add_argument("--keep", help="also keep the collector database here")
    args = p.parse_args(argv)
    if args.players < 1 or args.batch < 1 or args.jobs < 1 or not 0 <= args.skilled <= 1:
        p.error("--players, --batch and --jobs take 1 or more, --skilled a share from 0 to 1")
    cohort = os.path.join(args.build, "salvo-cohort")
    if not os.access(cohort, os.X_OK):
        raise SystemExit(f"simulate_cohort: no salvo-cohort in {args.build}")
    try:
        return simulate(args, cohort)
    except (OSError, subprocess.SubprocessError, sqlite3.Error) as err:
        raise SystemExit(f"simulate_cohort: {err}")


def simulate(args, cohort):
    with open(os.path.join(ROOT, "content", "settings.json"), encoding="utf-8") as f:
        key = json.load(f)["analytics_key"]
    key = os.environ.get("SALVO_SETTING_ANALYTICS_KEY", key)
    work = tempfile.mkdtemp(prefix="salvo-cohort-")
    # A copy, so the run plays the same content from start to end while the tree changes.
    content = os.path.join(work, "content")
    shutil.copytree(os.path.join(ROOT, "content"), content)
    db = args.keep or os.path.join(work, "collector.db")
    if os.path.exists(db):
        raise SystemExit(f"simulate_cohort: {db} exists; give a new file")
    port_file = os.path.join(work, "port")
    collector = subprocess.Popen(
        [sys.executable, os.path.join(HERE, "collector.py"), "--db", db, "--port", "0",
         "--port-file", port_file, "--quiet"],
        env=dict(os.environ, SALVO_COLLECTOR_KEY=key))
    try:
        deadline = time.time() + 10
        while not os.path.exists(port_file):
            if time.time() > deadline or collector.poll() is not None:
                raise SystemExit("simulate_cohort: the collector did not start")
            time.sleep(0.05)
        with open(port_file, encoding="utf-8") as f:
            url = f"http://127.0.0.1:{int(f.read())}/events"
        env = dict(os.environ, SALVO_SETTING_ANALYTICS_URL=url, SALVO_SETTING_ANALYTICS_KEY=key)

        def batch(first):
            n = min(args.batch, args.players - first)
            out = subprocess.run(
                [cohort, "--players", str(n), "--first", str(first), "--seed", str(args.seed),
                 "--skilled", str(args.skilled),
                 "--work-dir", os.path.join(work, f"batch-{first}"), "--content-dir", content],
                env=env, capture_output=True, text=True, check=True)
            return [(int(m[1]), int(m[3]), int(m[4]), int(m[5]), int(m[6]), bool(m[7]), m[2])
                    for m in LINE.finditer(out.stdout)]

        started = time.time()
        rows = []
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for got in pool.map(batch, range(0, args.players, args.batch)):
                rows += got
                print(f"simulate_cohort: {len(rows)}/{args.players} players", file=sys.stderr,
                      flush=True)
        took = time.time() - started
    finally:
        collector.terminate()
        collector.wait(timeout=30)

    sent = sum(r[3] for r in rows)
    undelivered = sum(r[4] for r in rows)
    with sqlite3.connect(db) as c:
        stored = c.execute("SELECT count(*) FROM events").fetchone()[0]
        requests, dups = c.execute(
            "SELECT count(*), coalesce(sum(duplicates), 0) FROM requests").fetchone()
    print(f"simulate_cohort: {len(rows)} players, {sent} events sent, {stored} stored in "
          f"{requests} requests ({dups} repeats dropped), {undelivered} left undelivered, "
          f"{took:.0f} s", file=sys.stderr)
    stuck = sum(r[5] for r in rows)
    if stuck:
        print(f"simulate_cohort: the bot got stuck for {stuck} players, who stop there",
              file=sys.stderr)
    if len(rows) != args.players or stored != sent:
        raise SystemExit("simulate_cohort: events went missing")
    subprocess.run([sys.executable, os.path.join(HERE, "report.py"), "--out", args.out, db],
                   check=True)
    attempts = sorted(r[2] for r in rows)
    levels = sorted(r[1] for r in rows)
    with open(os.path.join(args.out, "cohort.json"), "w", encoding="utf-8") as f:
        json.dump({"players": len(rows), "seed": args.seed, "events_sent": sent,
                   "events_stored": stored, "requests": requests, "repeats_dropped": dups,
                   "players_where_the_bot_got_stuck": stuck,
                   "players_by_model": dict(sorted(collections.Counter(
                       r[6] for r in rows).items())),
                   "median_levels_completed": levels[len(levels) // 2],
                   "median_attempts": attempts[len(attempts) // 2]}, f, indent=1)
        f.write("\n")
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
