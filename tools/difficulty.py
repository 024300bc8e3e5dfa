#!/usr/bin/env python3
"""Writes the difficulty table: for every level and player model, the share of attempts that
clear it, played by the real game (salvo-autoplay --model), into docs/difficulty.csv and
docs/difficulty.png.

    python3 tools/difficulty.py --autoplay BUILD/salvo-autoplay          # writes both files
    python3 tools/difficulty.py --autoplay BUILD/salvo-autoplay --check  # fails when the
                                                       # table would change or a band breaks

The models (tools/autoplay/autoplay.h): "casual" and "skilled" watchers, who wait for the
cannon, react after about 250 ms and press with a timing error that grows with the ball's lead
time to the piece (the casual one also takes a gate's speed to stay as it saw it shortly before
the press); "first-tap", one press at a random moment of the start screen, cleared when it
breaks the first piece. Every attempt is seeded, so the table is the same on every run.

The bands the curve keeps, for the casual model unless said otherwise (BANDS below):
level 1's first tap 90%+; levels 1-3 95%+; 4-10 85-95%, the first failures by levels 6-8;
11-30 70-85%, its 10th levels 50-60%; 31-55 55-70%; 56-79 40-55%; 80-100 30-40%; no level
below 15%. A sawtooth: each 10th level from 20 on needs 1.5-2x the attempts of the two before
it, and the level after it is no harder than the one before it; no other level falls below
half the rate of the four around it. A quick-swing gate fails a casual shot at most 1.5x as
often as a constant gate. Every press window 8 frames or more; the skilled model clears every
level in 40%+ of attempts; each new idea (tools/make_gates.py FEATURES) first on a level of
its own that is no harder than its band's middle.

Tolerance: the rates are samples of ATTEMPTS attempts, so a rate passes a bound when it is
within Z standard errors of it (Z = 2; about 5 points at 300 attempts and a rate of 70%);
group means, the shot ratio and the sawtooth ratio carry their own standard errors the same
way. The press windows are exact. Level 10 keeps its 4-10 band: the sawtooth starts at 20.
"""

import argparse
import concurrent.futures
import json
import math
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CSV = os.path.join(ROOT, "docs", "difficulty.csv")
PNG = os.path.join(ROOT, "docs", "difficulty.png")
sys.path.insert(0, os.path.join(ROOT, "tools"))

LEVELS = 100
SEED = 1
# Attempts per level and model (the first tap on level 1 gets more: its bound is tight).
ATTEMPTS = {"casual": 300, "skilled": 100, "first-tap": 100}
FIRST_TAP_LEVEL1 = 400
MODELS = ("first-tap", "casual", "skilled")
KINDS = ("constant", "quick", "drift")
Z = 2.0

# (first level, last level, lowest rate, highest rate) for the casual model; the 10th levels
# from 20 on follow the sawtooth instead, and 20 and 30 their own band.
BANDS = [(1, 3, 0.95, 1.0), (4, 10, 0.85, 0.95), (11, 30, 0.70, 0.85), (31, 55, 0.55, 0.70),
         (56, 79, 0.40, 0.55), (80, 100, 0.30, 0.40)]
TOOTH_BAND_11_30 = (0.50, 0.60)
FLOOR = 0.15
SKILLED_FLOOR = 0.40
FIRST_TAP_FLOOR = 0.90
TOOTH_RATIO = (1.5, 2.0)
QUICK_RATIO = 1.5
MIN_WINDOW = 8

HEADER = ["level", "window"] + ["%s_%s" % (m.replace("-", "_"), k) for m in MODELS
                                for k in ("cleared", "attempts", "rate")] + \
         ["casual_%s_%s" % (k, w) for k in KINDS for w in ("shots", "missed")]


def attempts_of(model, index):
    return FIRST_TAP_LEVEL1 if model == "first-tap" and index == 0 else ATTEMPTS[model]


def play(autoplay, index, model):
    cmd = [autoplay, "--model", model, "--seed", str(SEED), "--level", str(index),
           "--attempts", str(attempts_of(model, index))]
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode != 0:
        raise SystemExit("level %d, %s: %s failed: %s"
                         % (index + 1, model, " ".join(cmd), p.stderr.strip()))
    try:
        return json.loads(p.stdout)
    except ValueError:
        raise SystemExit("level %d, %s: unreadable output %r" % (index + 1, model, p.stdout))


def table(autoplay, jobs):
    work = [(i, m) for m in ("casual", "skilled", "first-tap") for i in reversed(range(LEVELS))]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        done = dict(zip(work, pool.map(lambda w: play(autoplay, *w), work)))
    rows = []
    for i in range(LEVELS):
        row = {"level": i + 1, "window": done[(i, "casual")]["window"]}
        for m in MODELS:
            r = done[(i, m)]
            key = m.replace("-", "_")
            row[key + "_cleared"] = r["cleared"]
            row[key + "_attempts"] = r["attempts"]
            row[key + "_rate"] = r["cleared"] / float(r["attempts"])
        for k in KINDS:
            row["casual_%s_shots" % k], row["casual_%s_missed" % k] = done[(i, "casual")]["shots"][k]
        rows.append(row)
    return rows


def text_of(rows):
    lines = [",".join(HEADER)]
    for r in rows:
        lines.append(",".join("%.3f" % r[h] if h.endswith("_rate") else str(r[h]) for h in HEADER))
    return "\n".join(lines) + "\n"


def read_csv(path):
    with open(path) as f:
        head = f.readline().strip().split(",")
        rows = []
        for line in f:
            vals = line.strip().split(",")
            rows.append({h: float(v) if h.endswith("_rate") else int(v) for h, v in zip(head, vals)})
    return rows


# --- the bands -----------------------------------------------------------------------------


def se(p, n):
    """Standard error of a rate p over n attempts (p kept off 0 and 1 so it never vanishes)."""
    p = min(max(p, 0.5 / n), 1 - 0.5 / n)
    return math.sqrt(p * (1 - p) / n)


def is_tooth(level):
    return level % 10 == 0 and level >= 20


def band_of(level):
    for lo, hi, a, b in BANDS:
        if lo <= level <= hi:
            return a, b
    raise ValueError(level)


def broken_bands(rows, features=None):
    out = []
    rate = {r["level"]: r["casual_rate"] for r in rows}
    n = {r["level"]: r["casual_attempts"] for r in rows}
    err = {lv: se(rate[lv], n[lv]) for lv in rate}

    def pct(x):
        return "%.0f%%" % (100 * x)

    first = rows[0]
    tap = first["first_tap_rate"]
    if tap < FIRST_TAP_FLOOR - Z * se(tap, first["first_tap_attempts"]):
        out.append("level 1: the first tap breaks the first piece in %s, below %s"
                   % (pct(tap), pct(FIRST_TAP_FLOOR)))
    for lv in sorted(rate):
        r, e = rate[lv], err[lv]
        if is_tooth(lv):
            if lv <= 30:
                a, b = TOOTH_BAND_11_30
                if r < a - Z * e or r > b + Z * e:
                    out.append("level %d: casual %s outside its 10th-level band %s-%s"
                               % (lv, pct(r), pct(a), pct(b)))
        else:
            a, b = band_of(lv)
            if r < a - Z * e or r > b + Z * e:
                out.append("level %d: casual %s outside its band %s-%s" % (lv, pct(r), pct(a), pct(b)))
        if r < FLOOR - Z * e:
            out.append("level %d: casual %s below %s" % (lv, pct(r), pct(FLOOR)))
    for lo, hi, a, b in BANDS:
        group = [lv for lv in range(lo, hi + 1) if not is_tooth(lv)]
        mean = sum(rate[lv] for lv in group) / len(group)
        e = math.sqrt(sum(err[lv] ** 2 for lv in group)) / len(group)
        if mean < a - Z * e or mean > b + Z * e:
            out.append("levels %d-%d: casual mean %s outside %s-%s" % (lo, hi, pct(mean), pct(a), pct(b)))
    # The first failures come by levels 6 to 8, not before.
    if min(rate[lv] for lv in (6, 7, 8)) > 0.93 + Z * max(err[lv] for lv in (6, 7, 8)):
        out.append("levels 6-8: no real failures yet (casual %s)"
                   % ", ".join(pct(rate[lv]) for lv in (6, 7, 8)))
    if min(rate[4], rate[5]) < 0.90 - Z * max(err[4], err[5]):
        out.append("levels 4-5: failures before levels 6-8 (casual %s, %s)" % (pct(rate[4]), pct(rate[5])))
    # The sawtooth.
    for lv in sorted(rate):
        if is_tooth(lv):
            before = [lv - 2, lv - 1]
            need = (1 / rate[before[0]] + 1 / rate[before[1]]) / 2
            tooth = 1 / max(rate[lv], 1e-9)
            ratio = tooth / need
            rel_t = err[lv] / max(rate[lv], 1e-9)
            rel_n = math.sqrt(sum((err[b] / rate[b] ** 2) ** 2 for b in before)) / 2 / need
            tol = Z * ratio * math.hypot(rel_t, rel_n)
            if ratio < TOOTH_RATIO[0] - tol or ratio > TOOTH_RATIO[1] + tol:
                out.append("level %d: needs %.2fx the attempts of levels %d-%d, not %.1f-%.1fx"
                           % (lv, ratio, lv - 2, lv - 1, TOOTH_RATIO[0], TOOTH_RATIO[1]))
            if lv + 1 in rate and rate[lv + 1] < rate[lv - 1] - Z * math.hypot(err[lv + 1], err[lv - 1]):
                out.append("level %d: no breather after level %d (casual %s, level %d %s)"
                           % (lv + 1, lv, pct(rate[lv + 1]), lv - 1, pct(rate[lv - 1])))
        else:
            around = [a for a in (lv - 2, lv - 1, lv + 1, lv + 2) if a in rate]
            mean = sum(rate[a] for a in around) / len(around)
            if rate[lv] < mean / 2 - Z * err[lv]:
                out.append("level %d: casual %s, below half of the %s around it"
                           % (lv, pct(rate[lv]), pct(mean)))
    # Quick swings against constant gates, per shot.
    shots = {k: sum(r["casual_%s_shots" % k] for r in rows) for k in KINDS}
    missed = {k: sum(r["casual_%s_missed" % k] for r in rows) for k in KINDS}
    if shots["quick"] and shots["constant"]:
        q = missed["quick"] / shots["quick"]
        c = missed["constant"] / shots["constant"]
        tol = Z * math.hypot(se(q, shots["quick"]), QUICK_RATIO * se(c, shots["constant"]))
        if q > QUICK_RATIO * c + tol:
            out.append("quick-swing gates fail %.1f%% of casual shots, more than %.1fx the "
                       "constant gates' %.1f%%" % (100 * q, QUICK_RATIO, 100 * c))
    for r in rows:
        if r["window"] < MIN_WINDOW:
            out.append("level %d: a press window of %d frames, under %d"
                       % (r["level"], r["window"], MIN_WINDOW))
        s = r["skilled_rate"]
        if s < SKILLED_FLOOR - Z * se(s, r["skilled_attempts"]):
            out.append("level %d: skilled %s, below %s" % (r["level"], pct(s), pct(SKILLED_FLOOR)))
    if features is not None:
        out += broken_features(rate, features)
    return out


def broken_features(rate, features):
    """Each new idea first on a level of its own that is no harder than its band's middle."""
    out = []
    firsts = {}
    for lv in sorted(features):
        for f in sorted(features[lv]):
            firsts.setdefault(f, lv)
    by_level = {}
    for f, lv in firsts.items():
        by_level.setdefault(lv, []).append(f)
    for lv, fs in sorted(by_level.items()):
        if len(fs) > 1:
            out.append("level %d: %s all arrive at once" % (lv, ", ".join(sorted(fs))))
    for f, lv in sorted(firsts.items(), key=lambda x: x[1]):
        a, b = band_of(lv)
        if is_tooth(lv) or rate[lv] < (a + b) / 2 - 0.05:
            out.append("level %d: %s first arrives on a hard level (casual %.0f%%)"
                       % (lv, f, 100 * rate[lv]))
    return out


def level_features():
    try:
        import make_gates
    except ImportError:
        return None
    if not hasattr(make_gates, "features"):
        return None
    return {n: make_gates.features(n) for n in range(1, LEVELS + 1)}


def calibrate(rows):
    """Each generated level's factor: how much of its predicted failure the game showed."""
    import make_gates
    path = make_gates.CALIBRATION_FILE
    old = make_gates.calibration()
    out = {}
    for r in rows:
        n = r["level"]
        if n < make_gates.FIRST_GENERATED:
            continue
        make_gates.generated_level(n)
        goal = min(0.995, make_gates.PREDICTED[n])
        measured = min(max(r["casual_rate"], 0.02), 0.995)
        k = old.get(n, 1.0)
        if goal < 0.995:  # halfway to the factor measured, so the levels settle
            k = math.sqrt(k * math.log(measured) / math.log(goal))
        out[str(n)] = round(min(4.0, max(0.25, k)), 3)
    with open(path, "w") as f:
        json.dump(out, f, indent=0, sort_keys=False)
        f.write("\n")


# --- the plot ------------------------------------------------------------------------------


def plot(rows, path=PNG, title=None):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    levels = [r["level"] for r in rows]
    fig, ax = plt.subplots(figsize=(10, 4.2), dpi=100)
    for lo, hi, a, b in BANDS:
        ax.add_patch(plt.Rectangle((lo - 0.5, a), hi - lo + 1, b - a, color="#4D9FFF", alpha=0.12,
                                   linewidth=0))
    ax.axhline(FLOOR, color="#8888aa", linestyle=":", linewidth=1)
    styles = {"first-tap": ("#9AA0B4", "first tap (hits the first piece)"),
              "casual": ("#FF6B99", "casual"), "skilled": ("#3BAA6B", "skilled")}
    for m in MODELS:
        colour, name = styles[m]
        ax.plot(levels, [r[m.replace("-", "_") + "_rate"] for r in rows], color=colour,
                linewidth=2 if m == "casual" else 1.4, marker="o" if m == "casual" else None,
                markersize=2.5, label=name)
    ax.set_xlim(0.5, LEVELS + 0.5)
    ax.set_ylim(0, 1.02)
    ax.set_xlabel("level")
    ax.set_ylabel("attempts that clear it")
    ax.set_title(title or "Share of attempts that clear each level (shaded: the casual bands)")
    ax.legend(loc="lower left", frameon=False, ncol=3)
    fig.tight_layout()
    fig.savefig(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--autoplay", help="the salvo-autoplay program")
    ap.add_argument("--check", action="store_true",
                    help="fail when docs/difficulty.csv would change or a band breaks")
    ap.add_argument("--from-csv", metavar="CSV",
                    help="judge (or plot) a table already written instead of playing")
    ap.add_argument("--csv", default=CSV, help="where to write the table")
    ap.add_argument("--png", default=PNG, help="where to write the plot")
    ap.add_argument("--calibrate", action="store_true",
                    help="from the measured casual rates, refresh tools/level_calibration.json "
                         "(then run tools/make_gates.py and tools/make_levels.py)")
    ap.add_argument("--table-only", action="store_true",
                    help="with --check, fail only when the table is out of date (bands reported)")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    args = ap.parse_args()
    if args.from_csv:
        rows = read_csv(args.from_csv)
    elif args.autoplay:
        rows = table(args.autoplay, max(1, args.jobs))
    else:
        ap.error("give --autoplay or --from-csv")
    text = text_of(rows)
    if args.calibrate:
        calibrate(rows)
    problems = broken_bands(rows, level_features())
    if args.table_only:
        for p in problems:
            print("(not enforced) " + p, file=sys.stderr)
        problems = []
    if args.check:
        if not args.from_csv:
            try:
                with open(args.csv) as f:
                    old = f.read()
            except OSError:
                old = ""
            if old != text:
                changed = [k for k, (a, b) in enumerate(zip(old.splitlines(), text.splitlines()))
                           if a != b]
                problems.append("docs/difficulty.csv is out of date (first different line %s); "
                                "run python3 tools/difficulty.py --autoplay BUILD/salvo-autoplay"
                                % (changed[0] + 1 if changed else "at the end"))
    else:
        if not args.from_csv:
            with open(args.csv, "w") as f:
                f.write(text)
        plot(rows, args.png)
    for p in problems:
        print(p, file=sys.stderr)
    if args.check:
        print("%d levels, %d bands broken" % (len(rows), len(problems)), file=sys.stderr)
    return 1 if problems and args.check else 0


if __name__ == "__main__":
    sys.exit(main())
