#!/usr/bin/env python3
"""Writes the difficulty table: for every level, how many attempts the human player model
(salvo-autoplay --human) needs over 20 seeds, into docs/difficulty.csv and docs/difficulty.png.

    python3 tools/difficulty.py --autoplay BUILD/salvo-autoplay          # writes both files
    python3 tools/difficulty.py --autoplay BUILD/salvo-autoplay --check  # fails when the
                                                       # table would change or a bound breaks

The bounds the level curve keeps: a median of at most 2 attempts on levels 1 to 5, at most 12
on every level, and no level more than 2 attempts above the median of the five levels centred
on it. The levels run side by side, one process each (--jobs, default every core).
"""

import argparse
import concurrent.futures
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CSV = os.path.join(ROOT, "docs", "difficulty.csv")
PNG = os.path.join(ROOT, "docs", "difficulty.png")

LEVELS = 100
SEEDS = 20
ATTEMPTS = 50  # a seed that never completes counts as this many
EARLY, EARLY_MAX, ANY_MAX, BUMP = 5, 2, 12, 2
HEADER = "level,median_attempts,mean_attempts,worst_attempts,completed_runs"


def play(autoplay, index):
    """One level over every seed: the attempts each seed used."""
    cmd = [autoplay, "--human", "--seed", "1", "--runs", str(SEEDS), "--level", str(index),
           "--attempts", str(ATTEMPTS)]
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        raise SystemExit("level %d: %s failed: %s" % (index + 1, " ".join(cmd), p.stderr.strip()))
    runs = [json.loads(line) for line in p.stdout.splitlines() if line.strip()]
    if len(runs) != SEEDS:
        raise SystemExit("level %d: expected %d runs, got %d" % (index + 1, SEEDS, len(runs)))
    return runs


def fmt(x):
    return ("%.2f" % x).rstrip("0").rstrip(".")


def table(autoplay, jobs):
    # The last levels take the most attempts: started first, they do not trail at the end.
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(lambda i: play(autoplay, i), reversed(range(LEVELS))))[::-1]
    rows = []
    for index, runs in enumerate(results):
        tries = [r["attempts"] if r["completed"] else ATTEMPTS for r in runs]
        rows.append({"level": index + 1, "median": statistics.median(tries),
                     "mean": statistics.mean(tries), "worst": max(tries),
                     "completed": sum(1 for r in runs if r["completed"])})
    return rows


def text_of(rows):
    lines = [HEADER]
    for r in rows:
        lines.append("%d,%s,%s,%d,%d" % (r["level"], fmt(r["median"]), fmt(r["mean"]),
                                         r["worst"], r["completed"]))
    return "\n".join(lines) + "\n"


def broken_bounds(rows):
    medians = [r["median"] for r in rows]
    out = []
    for i, m in enumerate(medians):
        if i < EARLY and m > EARLY_MAX:
            out.append("level %d: median %s above %d" % (i + 1, fmt(m), EARLY_MAX))
        if m > ANY_MAX:
            out.append("level %d: median %s above %d" % (i + 1, fmt(m), ANY_MAX))
        around = statistics.median(medians[max(0, i - 2):i + 3])
        if m > around + BUMP:
            out.append("level %d: median %s more than %d above its neighbours' %s"
                       % (i + 1, fmt(m), BUMP, fmt(around)))
    return out


def plot(rows):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    levels = [r["level"] for r in rows]
    fig, ax = plt.subplots(figsize=(9, 3.6), dpi=100)
    ax.bar(levels, [r["mean"] for r in rows], color="#FFC94D", width=0.8, label="mean")
    ax.plot(levels, [r["median"] for r in rows], color="#FF6B99", linewidth=2, label="median")
    ax.axhline(ANY_MAX, color="#8888aa", linestyle="--", linewidth=1)
    ax.set_xlim(0.5, LEVELS + 0.5)
    ax.set_xlabel("level")
    ax.set_ylabel("attempts to clear")
    ax.set_title("Attempts a human-timed player needs (%d seeds a level)" % SEEDS)
    ax.legend(loc="upper left", frameon=False)
    fig.tight_layout()
    fig.savefig(PNG)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--autoplay", required=True, help="the salvo-autoplay program")
    ap.add_argument("--check", action="store_true",
                    help="fail when docs/difficulty.csv would change or a bound breaks")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    args = ap.parse_args()
    rows = table(args.autoplay, max(1, args.jobs))
    text = text_of(rows)
    problems = broken_bounds(rows)
    if args.check:
        try:
            with open(CSV) as f:
                old = f.read()
        except OSError:
            old = ""
        if old != text:
            changed = [n for n, (a, b) in enumerate(zip(old.splitlines(), text.splitlines()))
                       if a != b]
            print("docs/difficulty.csv is out of date (first different line %s); run "
                  "python3 tools/difficulty.py --autoplay BUILD/salvo-autoplay"
                  % (changed[0] + 1 if changed else "at the end"), file=sys.stderr)
            problems.append("table out of date")
    else:
        with open(CSV, "w") as f:
            f.write(text)
        plot(rows)
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
