#!/usr/bin/env python3
"""Ingest throughput and funnel time: tools/collector.py (SQLite) against Debian's
clickhouse-server with clickhouse/schema.sql, on this machine.

    /usr/bin/python3 bench/analytics_ingest.py [--events 200000] [--clients 1,4]
        [--bulk 20000000]

Ingest: game-shaped events (the game's compact lines, gzip NDJSON batches of 100, as the
uploader sends them) posted by 1 and by 4 client threads, to each engine; events per second.
Funnel: the report's queries (tools/funnel.sql) through tools/report.py on what was ingested,
and on ClickHouse again after --bulk more rows generated inside the server (the parse path of
the materialized view, without HTTP). Prints a Markdown table. A measurement, not a test.
"""

import argparse
import concurrent.futures
import gzip
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "tools")
sys.path.insert(0, TOOLS)
import clickhouse_server  # noqa: E402

KEY = "0123456789abcdef0123456789abcdef"
BATCH = 100


def event(i, client):
    """Event i of a made-up cohort: 40 events a player, levels rising, one failure in three."""
    player, k = divmod(i, 40)
    level = k // 3 + 1
    kind = k % 3
    name, props = [("STARTLEVEL", {"level_number": level, "attempt_number": 1}),
                   ("LEVELFAILED", {"level_number": level, "attempt_number": 1, "shield": 0,
                                    "ad_watch_recover": 0, "ring": 2}),
                   ("LEVELFINISHED", {"level_number": level, "attempt_number": 2, "shield": 0,
                                      "ad_watch_recover": 0})][kind]
    return json.dumps({"name": name, "properties": props, "seq": k + 1, "time": 1.7e9 + i,
                       "session": f"{client:04d}{player:028x}", "install": f"{client}-{player}"},
                      separators=(",", ":"))


def bodies(n, client):
    return [gzip.compress(("\n".join(event(i, client) for i in range(s, min(s + BATCH, n)))
                           + "\n").encode()) for s in range(0, n, BATCH)]


def post_all(url, batches, clients):
    headers = {"Content-Type": "application/x-ndjson", "Content-Encoding": "gzip",
               "X-Analytics-Key": KEY}

    def send(chunk):
        for body in chunk:
            req = urllib.request.Request(url, data=body, headers=headers, method="POST")
            with urllib.request.urlopen(req, timeout=120) as r:
                r.read()

    chunks = [batches[c::clients] for c in range(clients)]
    started = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(clients) as pool:
        list(pool.map(send, chunks))
    return time.perf_counter() - started


def funnel_seconds(*inputs):
    with tempfile.TemporaryDirectory() as out:
        started = time.perf_counter()
        subprocess.run([sys.executable, os.path.join(TOOLS, "report.py"), "--out", out,
                        "--no-charts", *inputs], check=True, capture_output=True)
        return time.perf_counter() - started


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--events", type=int, default=200000, help="events posted per run")
    p.add_argument("--clients", default="1,4", help="client threads, per run")
    p.add_argument("--bulk", type=int, default=20000000, help="rows generated in ClickHouse")
    args = p.parse_args(argv)
    clients = [int(c) for c in args.clients.split(",")]
    rows = []
    with tempfile.TemporaryDirectory(prefix="salvo-ingest-") as d:
        for engine in ("collector (SQLite)", "ClickHouse 18.16"):
            for k, n in enumerate(clients):
                folder = os.path.join(d, f"{k}-{engine[:3]}")
                os.makedirs(folder)
                batches = [b for c in range(n) for b in bodies(args.events // n, c)]
                if engine.startswith("collector"):
                    port_file = os.path.join(folder, "port")
                    db = os.path.join(folder, "c.db")
                    proc = subprocess.Popen(
                        [sys.executable, os.path.join(TOOLS, "collector.py"), "--db", db,
                         "--port", "0", "--port-file", port_file, "--quiet"],
                        env=dict(os.environ, SALVO_COLLECTOR_KEY=KEY), stderr=subprocess.DEVNULL)
                    while not os.path.exists(port_file):
                        time.sleep(0.05)
                    with open(port_file, encoding="utf-8") as f:
                        url = f"http://127.0.0.1:{int(f.read())}/events"
                    took = post_all(url, batches, n)
                    funnel = funnel_seconds(db)
                    proc.terminate()
                    proc.wait()
                    rows.append((engine, n, args.events, took, funnel))
                else:
                    with clickhouse_server.ClickHouse(folder) as ch:
                        took = post_all(ch.ingest_url(), batches, n)
                        funnel = funnel_seconds("--clickhouse", ch.url + "?database=salvo")
                        rows.append((engine, n, args.events, took, funnel))
                        if k == len(clients) - 1 and args.bulk:
                            started = time.perf_counter()
                            ch.query(
                                "INSERT INTO salvo.events_in SELECT concat('{\"name\":\"', "
                                "['STARTLEVEL','LEVELFAILED','LEVELFINISHED'][number % 3 + 1], "
                                "'\",\"properties\":{\"level_number\":', "
                                "toString(intDiv(number % 40, 3) + 1), ',\"ring\":2},\"seq\":', "
                                "toString(number % 40 + 1), ',\"time\":', "
                                "toString(1700000000 + intDiv(number, 40) % 2000000), "
                                "',\"session\":\"b', toString(intDiv(number, 40)), "
                                "'\",\"install\":\"b', toString(intDiv(number, 40)), '\"}') "
                                f"FROM numbers({args.bulk})")
                            generated = time.perf_counter() - started
                            total = int(ch.query("SELECT count(*) FROM salvo.events"))
                            funnel = funnel_seconds("--clickhouse", ch.url + "?database=salvo")
                            rows.append((engine + ", generated in the server", 1, args.bulk,
                                         generated, funnel, total))
    print("| engine | clients | events | ingest events/s | funnel report (s) |")
    print("|---|---:|---:|---:|---:|")
    for r in rows:
        engine, n, events, took, funnel = r[:5]
        extra = f" over {r[5]:,} rows" if len(r) > 5 else ""
        print(f"| {engine} | {n} | {events:,} | {events / took:,.0f} | {funnel:.2f}{extra} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
