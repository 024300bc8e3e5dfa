#!/usr/bin/env python3
"""Writes a funnel report of the game's analytics events: Markdown and PNG charts.

    python3 tools/report.py --out report/ events.jsonl [more.jsonl] [collector.db]
    python3 tools/report.py --out report/ --clickhouse 'http://127.0.0.1:8123/?database=salvo'

Inputs are JSON-lines event files (the game's events.jsonl) or databases written by
tools/collector.py, in any mix (an event found in several is counted once, by its install,
session and seq), or a ClickHouse server holding the schema of clickhouse/schema.sql. A player
is one install: the id every event carries, kept across runs and renewed only when the player
erases progress (events from before events carried it count by their session).

Every number comes from the SQL in tools/funnel.sql, run on the database (one collector
database is read in place; files and mixes are first copied into a temporary SQLite file), so
the report holds the results, never the events. The report, per level: attempts started (the
first break of an attempt), finished and failed, attempts per finish, where attempts fail (the
"ring" of the failure: 1 before the first piece, n before piece n), shield and revive use, the
cannons chosen, and the share of players who reach each level.
"""

import argparse
import collections
import concurrent.futures
import json
import os
import re
import sqlite3
import sys
import tempfile
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ATTEMPT_EVENTS = ("STARTLEVEL", "LEVELFINISHED", "LEVELFAILED", "SHIELDUSED", "RECOVERED")


class Failure(Exception):
    """One line for the operator; the report exits 1."""


def load_queries(path=os.path.join(HERE, "funnel.sql")):
    """The named queries of funnel.sql ("-- name: X" before each)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    queries = {}
    for m in re.finditer(r"^-- name: (\w+)\n(.*?);\s*$", text, re.S | re.M):
        queries[m.group(1)] = m.group(2).strip()
    return queries


# funnel_events over a collector database's events table (see funnel.sql).
SQLITE_VIEW = """
CREATE TEMP VIEW funnel_events AS
SELECT CASE WHEN {install} = '' THEN session ELSE {install} END AS player, name,
  CASE WHEN json_type(properties, '$.level_number') = 'integer'
       THEN json_extract(properties, '$.level_number') ELSE 0 END AS level,
  CASE WHEN json_type(properties, '$.ring') = 'integer'
       THEN json_extract(properties, '$.ring') ELSE 0 END AS ring,
  CASE WHEN json_type(properties, '$.cannon_type') = 'text'
       THEN json_extract(properties, '$.cannon_type') ELSE '' END AS cannon
FROM {table}
"""

COPY_SCHEMA = """
CREATE TABLE events(install TEXT NOT NULL, session TEXT NOT NULL, seq INTEGER NOT NULL,
  name TEXT NOT NULL, properties TEXT NOT NULL, PRIMARY KEY (install, session, seq))
  WITHOUT ROWID
"""


def is_sqlite(path):
    with open(path, "rb") as f:
        return f.read(16).startswith(b"SQLite format 3")


def event_columns(db, schema, path):
    try:
        cols = [r[1] for r in db.execute(f"PRAGMA {schema}.table_info(events)")]
    except sqlite3.Error as err:
        raise Failure(f"{path}: not a collector database ({err})")
    if not {"session", "seq", "name", "properties"} <= set(cols):
        raise Failure(f"{path}: not a collector database (no events table)")
    return cols


def as_event(e):
    """(install, session, seq, name, properties text) of an event object, or None."""
    if not (isinstance(e, dict) and isinstance(e.get("name"), str)
            and isinstance(e.get("session"), str) and isinstance(e.get("seq"), int)
            and not isinstance(e.get("seq"), bool) and -(1 << 63) <= e["seq"] < (1 << 63)
            and isinstance(e.get("properties", {}), dict)
            and isinstance(e.get("install", ""), str)):
        return None
    return (e.get("install", ""), e["session"], e["seq"], e["name"],
            json.dumps(e.get("properties", {})))


class SqliteSource:
    """The inputs as one SQLite database offering funnel_events."""

    def __init__(self, paths, workdir):
        self.notes, self.skipped, self.events = [], 0, 0
        if len(paths) == 1 and is_sqlite(paths[0]):
            # Read in place and read-only, so a report never changes the collector's file.
            self.db = sqlite3.connect(f"file:{paths[0]}?mode=ro", uri=True)
            cols = event_columns(self.db, "main", paths[0])
            install = "install" if "install" in cols else "''"
            self.db.execute(SQLITE_VIEW.format(install=install, table="main.events"))
        else:
            self.db = sqlite3.connect(os.path.join(workdir, "events.db"), isolation_level=None)
            self.db.execute("PRAGMA journal_mode=OFF")
            self.db.execute("PRAGMA synchronous=OFF")
            self.db.execute(COPY_SCHEMA)
            for path in paths:
                if is_sqlite(path):
                    self.copy_db(path)
                else:
                    self.copy_jsonl(path)
            self.db.execute(SQLITE_VIEW.format(install="install", table="main.events"))
        self.events = self.db.execute("SELECT count(*) FROM funnel_events").fetchone()[0]

    def skip(self, where, why):
        self.skipped += 1
        if len(self.notes) < 10:
            self.notes.append(f"{where}: {why}")

    def copy_jsonl(self, path):
        good = lines = 0

        def rows():
            nonlocal good, lines
            with open(path, encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    if not line.strip():
                        continue
                    lines += 1
                    try:
                        e = json.loads(line)
                    except ValueError as err:
                        self.skip(f"{path}:{n}", f"not JSON ({err.msg})")
                        continue
                    row = as_event(e)
                    if row is None:
                        self.skip(f"{path}:{n}", "not an event")
                        continue
                    good += 1
                    yield row

        self.db.execute("BEGIN")
        self.db.executemany("INSERT OR IGNORE INTO events VALUES (?, ?, ?, ?, ?)", rows())
        self.db.execute("COMMIT")
        if lines and not good:
            raise Failure(f"{path}: not an events file (none of its {lines} lines is an event)")

    def copy_db(self, path):
        self.db.execute("ATTACH DATABASE ? AS src", (f"file:{path}?mode=ro",))
        try:
            cols = event_columns(self.db, "src", path)
            install = "install" if "install" in cols else "''"
            self.db.execute(f"INSERT OR IGNORE INTO events SELECT {install}, session, seq, name, "
                            f"properties FROM src.events")
        finally:
            self.db.execute("DETACH DATABASE src")

    def run(self, sql):
        try:
            return self.db.execute(sql).fetchall()
        except sqlite3.Error as err:
            raise Failure(f"the database refused the report's SQL ({err})")


class ClickHouseSource:
    """A ClickHouse server over its HTTP interface; the user and password, when needed, come
    from CLICKHOUSE_USER and CLICKHOUSE_PASSWORD (never the command line)."""

    parallel = True

    def __init__(self, url):
        self.url, self.notes, self.skipped = url, [], 0
        self.headers = {}
        user = os.environ.get("CLICKHOUSE_USER")
        if user:
            self.headers["X-ClickHouse-User"] = user
            self.headers["X-ClickHouse-Key"] = os.environ.get("CLICKHOUSE_PASSWORD", "")
        self.events = self.run("SELECT count(*) FROM funnel_events")[0][0]

    def run(self, sql):
        req = urllib.request.Request(self.url, data=(sql + "\nFORMAT TabSeparated").encode(),
                                     headers=self.headers, method="POST")
        try:
            with urllib.request.urlopen(req, timeout=600) as r:
                text = r.read().decode("utf-8")
        except urllib.error.HTTPError as err:
            first = err.read().decode("utf-8", "replace").strip().splitlines()[:1]
            raise Failure(f"ClickHouse at {self.where()} answered {err.code}: "
                          f"{first[0] if first else ''}")
        except (urllib.error.URLError, OSError) as err:
            raise Failure(f"cannot reach ClickHouse at {self.where()}: "
                          f"{getattr(err, 'reason', err)}")
        return [tuple(tsv_value(v) for v in line.split("\t"))
                for line in text.split("\n") if line]

    def where(self):
        return re.sub(r"[?#].*", "", self.url)


TSV_ESCAPES = {"\\": "\\", "t": "\t", "n": "\n", "0": "\0", "'": "'", "b": "\b", "f": "\f",
               "r": "\r"}


def tsv_value(v):
    if v == "\\N":
        return None
    for kind in (int, float):
        try:
            return kind(v)
        except ValueError:
            pass
    return re.sub(r"\\(.)", lambda m: TSV_ESCAPES.get(m.group(1), m.group(1)), v)


class Funnel:
    """The numbers of the report, each from one of the queries."""

    def __init__(self, source, queries):
        if getattr(source, "parallel", False):
            # A server answers the queries side by side.
            with concurrent.futures.ThreadPoolExecutor(len(queries)) as pool:
                results = dict(zip(queries, pool.map(source.run, queries.values())))
        else:
            results = {name: source.run(sql) for name, sql in queries.items()}
        q = results.__getitem__
        self.players = int(q("players")[0][0])
        self.totals = collections.Counter({n: int(c) for n, c in q("totals")})
        self.per = {}
        self.apf = {}
        for level, started, finished, failed, shields, revives, apf in q("per_level"):
            self.per[int(level)] = {"STARTLEVEL": int(started), "LEVELFINISHED": int(finished),
                                    "LEVELFAILED": int(failed), "SHIELDUSED": int(shields),
                                    "RECOVERED": int(revives)}
            self.apf[int(level)] = apf
        self.rings = collections.defaultdict(collections.Counter)
        self.top_ring = {}
        for level, ring, fails in q("fail_rings"):
            self.rings[int(level)][int(ring)] = int(fails)
            self.top_ring.setdefault(int(level), int(ring))  # the query puts the most first
        self.cannons = [(c, int(n)) for c, n in q("cannons")]
        furthest = {int(f): int(n) for f, n in q("furthest")}
        self.max_level = max(list(self.per) + list(furthest), default=0)
        self.levels = list(range(1, self.max_level + 1))
        self.reached = {l: sum(n for f, n in furthest.items() if f >= l) for l in self.levels}

    def count(self, level, name):
        return self.per.get(level, {}).get(name, 0)

    def attempts_per_finish(self, level):
        return self.apf.get(level)


def fmt(x, digits=2):
    return "–" if x is None else f"{x:.{digits}f}"


def charts(f, out):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        raise SystemExit("report: the charts need matplotlib (Debian's python3-matplotlib, for "
                         "/usr/bin/python3); --no-charts writes the Markdown alone")

    files = {}
    levels = f.levels
    width = max(8, min(16, 3 + 0.13 * len(levels)))

    def save(fig, name):
        fig.tight_layout()
        fig.savefig(os.path.join(out, name), dpi=110)
        plt.close(fig)
        files[name] = name

    players = f.players
    fig, ax = plt.subplots(figsize=(width, 4))
    share = [100.0 * f.reached[l] / players if players else 0 for l in levels]
    ax.fill_between(levels, share, step="mid", alpha=0.25, color="tab:blue")
    ax.step(levels, share, where="mid", color="tab:blue")
    ax.set(title=f"Share of players who reach each level ({players} players)",
           xlabel="level", ylabel="% of players", ylim=(0, 105), xlim=(0.5, len(levels) + 0.5))
    ax.grid(alpha=0.3)
    save(fig, "dropoff.png")

    fig, ax = plt.subplots(figsize=(width, 4))
    series = [("STARTLEVEL", "started", "tab:blue"), ("LEVELFINISHED", "finished", "tab:green"),
              ("LEVELFAILED", "failed", "tab:red")]
    if len(levels) <= 25:
        w = 0.28
        for i, (name, label, colour) in enumerate(series):
            ax.bar([l + (i - 1) * w for l in levels], [f.count(l, name) for l in levels], w,
                   label=label, color=colour)
    else:  # bars of a hundred levels turn into a comb
        for name, label, colour in series:
            ax.plot(levels, [f.count(l, name) for l in levels], label=label, color=colour,
                    marker=".", linewidth=1.2)
    ax.set(title="Attempts per level", xlabel="level", ylabel="attempts",
           xlim=(0.3, len(levels) + 0.7))
    ax.legend()
    ax.grid(alpha=0.3)
    save(fig, "attempts.png")

    fig, ax = plt.subplots(figsize=(width, 3.5))
    apf = [f.attempts_per_finish(l) for l in levels]
    ax.bar([l for l, a in zip(levels, apf) if a], [a for a in apf if a], color="tab:purple")
    unfinished = [l for l, a in zip(levels, apf) if a is None]
    if unfinished:
        ax.plot(unfinished, [0] * len(unfinished), "x", color="tab:red",
                label="attempted, never finished")
        ax.legend()
    ax.set(title="Attempts per finish", xlabel="level", ylabel="attempts / finish",
           xlim=(0.3, len(levels) + 0.7))
    ax.grid(axis="y", alpha=0.3)
    save(fig, "attempts_per_finish.png")

    max_ring = max((r for c in f.rings.values() for r in c), default=0)
    if max_ring:
        fig, ax = plt.subplots(figsize=(width, 3.8))
        grid = [[0.0] * len(levels) for _ in range(max_ring)]
        for l in levels:
            fails = sum(f.rings[l].values())
            for r, c in f.rings[l].items():
                if 1 <= r <= max_ring and fails:
                    grid[r - 1][l - 1] = 100.0 * c / fails
        im = ax.imshow(grid, aspect="auto", origin="lower", cmap="Reds",
                       extent=(0.5, len(levels) + 0.5, 0.5, max_ring + 0.5))
        fig.colorbar(im, ax=ax, label="% of the level's failures")
        ax.set(title="Where attempts fail (ring 1: before the first piece)", xlabel="level",
               ylabel="ring")
        save(fig, "fail_rings.png")

    def empty(ax, text):
        ax.text(0.5, 0.5, text, ha="center", va="center", transform=ax.transAxes, color="0.4")
        ax.set_xticks([])
        ax.set_yticks([])

    fig, (a1, a2) = plt.subplots(1, 2, figsize=(max(9, width * 0.8), 3.6),
                                 gridspec_kw={"width_ratios": [3, 1.4]})
    shields = [f.count(l, "SHIELDUSED") for l in levels]
    revives = [f.count(l, "RECOVERED") for l in levels]
    a1.set_title("Shield and revive use")
    if any(shields) or any(revives):
        a1.bar([l - 0.2 for l in levels], shields, 0.4, label="shield used", color="tab:cyan")
        a1.bar([l + 0.2 for l in levels], revives, 0.4, label="revived", color="tab:orange")
        a1.set(xlabel="level", ylabel="times", xlim=(0.3, len(levels) + 0.7))
        a1.legend()
        a1.grid(axis="y", alpha=0.3)
    else:
        empty(a1, "no shield used, no revive")
    a2.set_title("Cannons chosen")
    if f.cannons:
        a2.barh([n for n, _ in f.cannons], [c for _, c in f.cannons], color="tab:gray")
        a2.invert_yaxis()
        a2.set(xlabel="times")
    else:
        empty(a2, "no cannon chosen")
    save(fig, "shield_revive_cannons.png")
    return files


def markdown(f, files, sources, skipped):
    players = f.players
    L = []
    L.append("# Funnel report\n")
    L.append(f"{players} players (installs), {sum(f.totals.values())} events from "
             f"{', '.join(sources)}.")
    if skipped:
        L.append(f" {skipped} lines were not events and are left out.")
    L.append("\n")
    finished = sum(f.count(l, "LEVELFINISHED") for l in f.levels)
    failed = sum(f.count(l, "LEVELFAILED") for l in f.levels)
    L.append("| | |\n|---|---|")
    L.append(f"| attempts started / finished / failed | {sum(f.count(l, 'STARTLEVEL') for l in f.levels)}"
             f" / {finished} / {failed} |")
    L.append(f"| furthest level reached | {f.max_level} |")
    half = max((l for l in f.levels if players and f.reached[l] * 2 >= players), default=0)
    L.append(f"| level that half the players reach | {half} |")
    L.append(f"| shields used / revives | {f.totals['SHIELDUSED']} / {f.totals['RECOVERED']} |")
    L.append(f"| rewarded videos shown / clicked | {f.totals['ADDISPALAYED']} / "
             f"{f.totals['REWARDEDCLICKED']} |")
    L.append(f"| cannon chooser opened | {f.totals['CANNONCLICK']} |")
    L.append("")
    if "dropoff.png" in files:
        L.append("![Share of players who reach each level](dropoff.png)\n")
    L.append("## Per level\n")
    L.append("An attempt counts as started at its first broken piece, so an attempt whose first "
             "ball breaks nothing (ring 1) fails without having started. A failure that a revive "
             "then continued still counts as failed. Attempts per finish are (finished + "
             "failed) / finished.\n")
    L.append("| level | players reaching | share | started | finished | failed | "
             "attempts per finish | most failures at ring | shields | revives |")
    L.append("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for l in f.levels:
        ring = f.top_ring.get(l)
        ring_text = (f"{ring} ({100 * f.rings[l][ring] / sum(f.rings[l].values()):.0f}%)"
                     if ring else "–")
        share = 100.0 * f.reached[l] / players if players else 0
        L.append(f"| {l} | {f.reached[l]} | {share:.1f}% | {f.count(l, 'STARTLEVEL')} | "
                 f"{f.count(l, 'LEVELFINISHED')} | {f.count(l, 'LEVELFAILED')} | "
                 f"{fmt(f.attempts_per_finish(l))} | {ring_text} | {f.count(l, 'SHIELDUSED')} | "
                 f"{f.count(l, 'RECOVERED')} |")
    L.append("")
    for name, alt in [("attempts.png", "Attempts per level"),
                      ("attempts_per_finish.png", "Attempts per finish"),
                      ("fail_rings.png", "Where attempts fail"),
                      ("shield_revive_cannons.png", "Shield and revive use, cannons chosen")]:
        if name in files:
            L.append(f"![{alt}]({name})\n")
    L.append("## Cannons chosen\n")
    if f.cannons:
        L.append("| cannon | times |\n|---|---:|")
        for n, c in f.cannons:
            L.append(f"| {n} | {c} |")
    else:
        L.append("No cannon was chosen.")
    L.append("")
    return "\n".join(L)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("inputs", nargs="*", help="events.jsonl files or collector databases")
    p.add_argument("--clickhouse", metavar="URL",
                   help="read a ClickHouse server instead (its HTTP url, with ?database=...)")
    p.add_argument("--out", required=True, help="folder for report.md and the charts")
    p.add_argument("--no-charts", action="store_true", help="Markdown only")
    args = p.parse_args(argv)
    if bool(args.inputs) == bool(args.clickhouse):
        p.error("give events files or collector databases, or --clickhouse URL")
    try:
        return report(args)
    except Failure as err:
        print(f"report: {err}", file=sys.stderr)
        return 1
    except OSError as err:
        where = f"{err.filename}: " if err.filename else ""
        print(f"report: {where}{err.strerror or err}", file=sys.stderr)
        return 1


def report(args):
    queries = load_queries()
    with tempfile.TemporaryDirectory(prefix="salvo-report-") as work:
        if args.clickhouse:
            source = ClickHouseSource(args.clickhouse)
            sources = [f"ClickHouse at {source.where()}"]
        else:
            source = SqliteSource(args.inputs, work)
            sources = [os.path.basename(s) for s in args.inputs]
        for n in source.notes:
            print(f"report: {n}; left out", file=sys.stderr)
        if source.skipped > len(source.notes):
            print(f"report: {source.skipped - len(source.notes)} more lines left out",
                  file=sys.stderr)
        if not source.events:
            raise Failure(f"no events in {', '.join(sources)}")
        f = Funnel(source, queries)
    os.makedirs(args.out, exist_ok=True)
    files = {} if args.no_charts or not f.levels else charts(f, args.out)
    with open(os.path.join(args.out, "report.md"), "w", encoding="utf-8") as out:
        out.write(markdown(f, files, sources, source.skipped))
    print(f"report: {f.players} players, {source.events} events -> "
          f"{os.path.join(args.out, 'report.md')}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
