#!/usr/bin/env python3
"""What the game costs as a process: headless start-up, a whole-level replay, the window at rest.

    process_costs.py BUILD_DIR [--runs 21] [--idle-seconds 10] [--no-window] [--instructions]

- start-up: `salvo --headless --frames 0` on a fresh data directory (wall and CPU time of the
  process, median of the runs);
- replay: the autoplay bot's timeline of a completed level replayed by `salvo --headless` as a
  process, as a multiple of real time (game seconds / wall seconds, median);
- window at rest: the windowed game on its start screen under xvfb-run, its CPU time over the
  given seconds (utime + stime of every thread, from /proc, after a few seconds to settle),
  in cores. Other processes on the machine do not count in it.
- exported symbols: the dynamic symbols each program and module defines (nm -D), those of
  Bullet among them, and the dynamic loader's relocations at a headless start-up
  (LD_DEBUG=statistics: symbol lookups, those answered from its cache, relative ones);
- with --instructions, also the instructions of one start-up and one replay under callgrind
  (valgrind), which do not depend on how busy the machine is.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_timed(cmd, env=None):
    """(wall seconds, CPU seconds) of one run of cmd, which must succeed."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    if p.returncode != 0:
        sys.exit(f"process_costs: {' '.join(cmd)} failed ({p.returncode}): {err}")
    return wall, usage.ru_utime + usage.ru_stime


def instructions(cmd, env):
    """Instructions executed by one run of cmd, counted by callgrind."""
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                         env=env, capture_output=True, text=True)
    m = re.search(r"Collected : (\d+)", out.stderr)
    if out.returncode != 0 or not m:
        sys.exit(f"process_costs: callgrind of {' '.join(cmd)} failed: {out.stderr[-2000:]}")
    return int(m.group(1))


def exported(path):
    """(defined dynamic symbols, those of Bullet) of a program or module."""
    out = subprocess.run(["nm", "-DC", "--defined-only", path], capture_output=True, text=True,
                         check=True).stdout.splitlines()
    names = [line.split(None, 2)[2] for line in out if len(line.split(None, 2)) == 3]
    # Bullet's classes and functions, and what the compiler makes for them, start with "bt".
    bullet = [n for n in names
              if re.match(r"((guard variable|typeinfo name|typeinfo|vtable) for )?bt[A-Z]", n)]
    return len(names), len(bullet)


def relocations(cmd, env):
    """The dynamic loader's relocation counts for one run of cmd."""
    out = subprocess.run(cmd, env=dict(env, LD_DEBUG="statistics"), capture_output=True,
                         text=True)
    counts = {}
    for key, label in (("symbol", r"number of relocations"),
                       ("cached", r"number of relocations from cache"),
                       ("relative", r"number of relative relocations")):
        found = re.findall(label + r": (\d+)", out.stderr)
        counts[key] = int(found[-1]) if found else 0
    return counts


def proc_cpu(pid):
    """CPU seconds of a live process, all its threads."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15; fields[0] here is field 3.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def find_child(parent, name, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/stat") as f:
                    st = f.read()
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv0 = f.read().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            if os.path.basename(argv0) != name:
                continue
            # Descends from parent?
            p = int(pid)
            while p > 1:
                if p == parent:
                    return int(pid)
                try:
                    with open(f"/proc/{p}/stat") as f:
                        p = int(f.read().rsplit(")", 1)[1].split()[1])
                except OSError:
                    break
        time.sleep(0.1)
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=21)
    ap.add_argument("--idle-seconds", type=float, default=10)
    ap.add_argument("--no-window", action="store_true")
    ap.add_argument("--instructions", action="store_true")
    a = ap.parse_args()
    salvo = os.path.join(a.build, "salvo")
    autoplay = os.path.join(a.build, "salvo-autoplay")
    tmp = tempfile.mkdtemp(prefix="salvo-costs-")
    try:
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        walls, cpus = [], []
        for i in range(a.runs):
            d = os.path.join(tmp, f"start{i}")
            w, c = run_timed([salvo, "--headless", "--frames", "0", "--data-dir", d], env)
            walls.append(w)
            cpus.append(c)
        print(f"headless start-up (--frames 0, {a.runs} runs): "
              f"{statistics.median(walls) * 1e3:.1f} ms wall, "
              f"{statistics.median(cpus) * 1e3:.1f} ms CPU (median)")

        for name in ("salvo", "salvo-window.so", "salvo-upload.so"):
            path = os.path.join(a.build, name)
            if os.path.exists(path):
                n, bullet = exported(path)
                print(f"exported symbols of {name}: {n} ({bullet} of Bullet)")
        r = relocations([salvo, "--headless", "--frames", "0", "--data-dir",
                         os.path.join(tmp, "relocations")], env)
        print(f"headless start-up relocations: {r['symbol']} symbol "
              f"({r['cached']} from the loader's cache), {r['relative']} relative")

        script = os.path.join(tmp, "level5.json")
        data = os.path.join(tmp, "replay")
        out = subprocess.run([autoplay, "--level", "4", "--script", script, "--replay-dir",
                              data], check=True, capture_output=True, text=True, env=env).stdout
        # "... completed in 9 shots, 775 frames ...": the whole level, and a second more.
        m = re.search(r"(\d+) frames", out)
        frames = (int(m.group(1)) if m else 800) + 60
        ratios = []
        for i in range(max(5, a.runs // 3)):
            d = os.path.join(tmp, f"replay{i}")
            shutil.copytree(data, d)
            w, _ = run_timed([salvo, "--headless", "--data-dir", d, "--script", script,
                              "--frames", str(frames)], env)
            ratios.append(frames / 60 / w)
        print(f"whole-level replay as a process (level 5, {frames} frames): "
              f"{statistics.median(ratios):.0f}x real time (median)")
        if a.instructions and shutil.which("valgrind"):
            start = instructions([salvo, "--headless", "--frames", "0", "--data-dir",
                                  os.path.join(tmp, "count-start")], env)
            d = os.path.join(tmp, "count-replay")
            shutil.copytree(data, d)
            replay = instructions([salvo, "--headless", "--data-dir", d, "--script", script,
                                   "--frames", str(frames)], env)
            print(f"instructions (callgrind): start-up {start / 1e6:.1f} M, "
                  f"whole-level replay {replay / 1e6:.1f} M")

        if a.no_window or not shutil.which("xvfb-run"):
            return
        d = os.path.join(tmp, "window")
        p = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1080x1920x24", salvo,
                              "--data-dir", d], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env=env, start_new_session=True)
        try:
            pid = find_child(p.pid, "salvo")
            if pid is None:
                print("window at rest: the game did not start")
                return
            time.sleep(3)
            c0, t0 = proc_cpu(pid), time.perf_counter()
            time.sleep(a.idle_seconds)
            c1, t1 = proc_cpu(pid), time.perf_counter()
            print(f"window at rest (start screen, xvfb, {t1 - t0:.0f} s): "
                  f"{(c1 - c0) / (t1 - t0):.2f} cores")
        finally:
            os.killpg(p.pid, 15)
            p.wait()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
