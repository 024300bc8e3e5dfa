#!/usr/bin/env python3
"""Writes a funnel report of the game's analytics events: Markdown and PNG charts.

    python3 tools/report.py --out report/ events.jsonl [more.jsonl] [collector.db]

Inputs are JSON-lines event files (the game's events.jsonl) or databases written by
tools/collector.py, in any mix; an event found in several is counted once, by (session, seq).
A player is one session: the game starts a new session each time it starts, so a player who
comes back counts again.

The report, per level: attempts started (the first break of an attempt), finished and failed,
attempts per finish, where attempts fail (the "ring" of the failure: 1 before the first piece,
n before piece n), shield and revive use, the cannons chosen, and the share of players who reach
each level.
"""

import argparse
import collections
import json
import os
import sqlite3
import sys

ATTEMPT_EVENTS = ("STARTLEVEL", "LEVELFINISHED", "LEVELFAILED", "SHIELDUSED", "RECOVERED")


class Events:
    def __init__(self):
        self.seen = set()
        self.events = []
        self.skipped = 0
        self.notes = []

    def add(self, e, where):
        ok = (isinstance(e, dict) and isinstance(e.get("name"), str)
              and isinstance(e.get("session"), str) and isinstance(e.get("seq"), int)
              and isinstance(e.get("properties", {}), dict))
        if not ok:
            self.skip(where, "not an event")
            return
        key = (e["session"], e["seq"])
        if key in self.seen:
            return
        self.seen.add(key)
        self.events.append(e)

    def skip(self, where, why):
        self.skipped += 1
        if len(self.notes) < 10:
            self.notes.append(f"{where}: {why}")

    def read_jsonl(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            for n, line in enumerate(f, 1):
                if not line.strip():
                    continue
                try:
                    e = json.loads(line)
                except ValueError as err:
                    self.skip(f"{path}:{n}", f"not JSON ({err.msg})")
                    continue
                self.add(e, f"{path}:{n}")

    def read_db(self, path):
        # Read-only, so a report never changes the collector's file.
        db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
        try:
            rows = db.execute("SELECT session, seq, name, time, properties FROM events "
                              "ORDER BY session, seq").fetchall()
        except sqlite3.Error as err:
            raise SystemExit(f"report: {path}: not a collector database ({err})")
        finally:
            db.close()
        for session, seq, name, t, props in rows:
            try:
                p = json.loads(props)
            except ValueError:
                self.skip(f"{path}: {session}/{seq}", "properties not JSON")
                continue
            self.add({"name": name, "properties": p, "seq": seq, "time": t,
                      "session": session}, f"{path}: {session}/{seq}")

    def read(self, path):
        with open(path, "rb") as f:
            head = f.read(16)
        if head.startswith(b"SQLite format 3"):
            self.read_db(path)
        else:
            self.read_jsonl(path)


def as_int(v):
    return v if isinstance(v, int) and not isinstance(v, bool) else None


class Funnel:
    """The numbers of the report, from deduplicated events."""

    def __init__(self, events):
        self.players = collections.defaultdict(set)  # session -> levels reached
        per = collections.defaultdict(collections.Counter)  # level -> event name -> count
        self.rings = collections.defaultdict(collections.Counter)  # level -> ring -> fails
        self.cannons = collections.Counter()
        self.totals = collections.Counter()
        for e in sorted(events, key=lambda e: (e["session"], e["seq"])):
            name, props = e["name"], e.get("properties", {})
            self.totals[name] += 1
            self.players[e["session"]]
            level = as_int(props.get("level_number"))
            if name == "SELECTCANNON" and isinstance(props.get("cannon_type"), str):
                self.cannons[props["cannon_type"]] += 1
            if level is None or level < 1 or name not in ATTEMPT_EVENTS:
                continue
            per[level][name] += 1
            self.players[e["session"]].add(level)
            if name == "LEVELFINISHED" and level < 100:
                self.players[e["session"]].add(level + 1)
            ring = as_int(props.get("ring"))
            if name == "LEVELFAILED" and ring is not None:
                self.rings[level][ring] += 1
        self.per = per
        self.max_level = max(per, default=0)
        for levels in self.players.values():
            if levels:
                self.max_level = max(self.max_level, max(levels))
        self.levels = list(range(1, self.max_level + 1))
        # A player's furthest level; one with no level event (never broke a piece) reached none.
        furthest = collections.Counter(max(l) if l else 0 for l in self.players.values())
        self.reached = {l: sum(c for f, c in furthest.items() if f >= l) for l in self.levels}

    def count(self, level, name):
        return self.per.get(level, {}).get(name, 0)

    def attempts_per_finish(self, level):
        fin = self.count(level, "LEVELFINISHED")
        if not fin:
            return None
        return (fin + self.count(level, "LEVELFAILED")) / fin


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

    players = len(f.players)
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
        names = [n for n, _ in f.cannons.most_common()]
        a2.barh(names, [f.cannons[n] for n in names], color="tab:gray")
        a2.invert_yaxis()
        a2.set(xlabel="times")
    else:
        empty(a2, "no cannon chosen")
    save(fig, "shield_revive_cannons.png")
    return files


def markdown(f, files, sources, skipped):
    players = len(f.players)
    L = []
    L.append("# Funnel report\n")
    L.append(f"{players} players (sessions), {sum(f.totals.values())} events from "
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
             "ball breaks nothing (ring 1) fails without having started. Attempts per finish "
             "are (finished + failed) / finished.\n")
    L.append("| level | players reaching | share | started | finished | failed | "
             "attempts per finish | most failures at ring | shields | revives |")
    L.append("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for l in f.levels:
        ring = f.rings[l].most_common(1)
        ring_text = (f"{ring[0][0]} ({100 * ring[0][1] / sum(f.rings[l].values()):.0f}%)"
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
        for n, c in f.cannons.most_common():
            L.append(f"| {n} | {c} |")
    else:
        L.append("No cannon was chosen.")
    L.append("")
    return "\n".join(L)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("inputs", nargs="+", help="events.jsonl files or collector databases")
    p.add_argument("--out", required=True, help="folder for report.md and the charts")
    p.add_argument("--no-charts", action="store_true", help="Markdown only")
    args = p.parse_args(argv)

    ev = Events()
    for path in args.inputs:
        try:
            ev.read(path)
        except OSError as err:
            raise SystemExit(f"report: cannot read {path}: {err.strerror}")
    for n in ev.notes:
        print(f"report: {n}; left out", file=sys.stderr)
    if ev.skipped > len(ev.notes):
        print(f"report: {ev.skipped - len(ev.notes)} more lines left out", file=sys.stderr)
    f = Funnel(ev.events)
    os.makedirs(args.out, exist_ok=True)
    files = {} if args.no_charts or not f.levels else charts(f, args.out)
    sources = [os.path.basename(s) for s in args.inputs]
    with open(os.path.join(args.out, "report.md"), "w", encoding="utf-8") as out:
        out.write(markdown(f, files, sources, ev.skipped))
    print(f"report: {len(f.players)} players, {len(ev.events)} events -> "
          f"{os.path.join(args.out, 'report.md')}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
