"""The scale-out path end to end: a simulated cohort on the real game sends its batches through
the real uploader, once to tools/collector.py (SQLite) and once, unchanged, to Debian's
clickhouse-server on 127.0.0.1 with its data in a temporary folder, through the nginx server
block of clickhouse/nginx.conf (https with a certificate from a CA made for the test, the key
checked). Every event must arrive, repeats must count once, a wrong key must store nothing, and
the funnel report must say the same from both engines.

    python3 tests/analytics/clickhouse_test.py SALVO_COHORT
"""

import gzip
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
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
         "--quiet"], env=dict(os.environ, SALVO_COLLECTOR_KEY=KEY),
        preexec_fn=clickhouse_server.die_with_parent)
    deadline = time.time() + 15
    while not os.path.exists(port_file):
        if time.time() > deadline or proc.poll() is not None:
            proc.kill()
            raise RuntimeError("the collector did not start")
        time.sleep(0.05)
    with open(port_file, encoding="utf-8") as f:
        return proc, f"http://127.0.0.1:{int(f.read())}/events"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(folder, *cmd):
    subprocess.run(cmd, cwd=folder, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def start_proxy(folder, clickhouse_port):
    """nginx with clickhouse/nginx.conf's server block, adapted to this folder and ports: the
    process, its https url and the CA that signed its certificate."""
    os.makedirs(folder)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run(folder, "openssl", "req", "-x509", *ec, "-days", "2", "-subj", "/CN=test-ca",
        "-keyout", "ca.key", "-out", "ca.pem")
    run(folder, "openssl", "req", *ec, "-subj", "/CN=ingest", "-keyout", "ingest.key", "-out",
        "ingest.csr")
    with open(os.path.join(folder, "ingest.ext"), "w", encoding="utf-8") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    run(folder, "openssl", "x509", "-req", "-days", "2", "-in", "ingest.csr", "-CA", "ca.pem",
        "-CAkey", "ca.key", "-CAcreateserial", "-extfile", "ingest.ext", "-out", "ingest.pem")
    with open(os.path.join(folder, "key.map"), "w", encoding="utf-8") as f:
        f.write(f'"{KEY}" 1;\n')
    with open(os.path.join(folder, "clickhouse.conf"), "w", encoding="utf-8") as f:
        f.write('proxy_set_header X-ClickHouse-Key "";\n')  # the throwaway server's default
    port = free_port()
    with open(os.path.join(ROOT, "clickhouse", "nginx.conf"), encoding="utf-8") as f:
        server = f.read()
    for old, new in [("/etc/nginx/salvo-key.map", f"{folder}/key.map"),
                     ("/etc/nginx/salvo-clickhouse.conf", f"{folder}/clickhouse.conf"),
                     ("listen 443 ssl", f"listen 127.0.0.1:{port} ssl"),
                     ("/etc/ssl/salvo/fullchain.pem", f"{folder}/ingest.pem"),
                     ("/etc/ssl/salvo/privkey.pem", f"{folder}/ingest.key"),
                     ("127.0.0.1:8123", f"127.0.0.1:{clickhouse_port}"),
                     ("X-ClickHouse-User ingest", "X-ClickHouse-User default")]:
        assert old in server, old
        server = server.replace(old, new)
    temp = " ".join(f"{k}_temp_path {folder}/{k};" for k in
                    ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    with open(os.path.join(folder, "nginx.conf"), "w", encoding="utf-8") as f:
        f.write(f"daemon off;\npid {folder}/nginx.pid;\nerror_log {folder}/error.log;\n"
                f"events {{}}\n"
                f"http {{ access_log {folder}/access.log; {temp}\n{server}\n}}\n")
    # In the foreground, a child of this test: it goes when the test goes, however that ends.
    proc = subprocess.Popen(["nginx", "-c", f"{folder}/nginx.conf", "-p", folder],
                            preexec_fn=clickhouse_server.die_with_parent)
    deadline = time.time() + 15
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            if proc.poll() is not None or time.time() > deadline:
                proc.kill()
                raise RuntimeError("nginx did not start; see " + folder)
            time.sleep(0.05)
    return proc, f"https://127.0.0.1:{port}/events", os.path.join(folder, "ca.pem")


def stop_proxy(proc):
    if proc and proc.poll() is None:
        proc.terminate()  # nginx's fast shutdown
        proc.wait(timeout=30)


def post(url, body, key, ca):
    req = urllib.request.Request(url, data=body, method="POST", headers={
        "Content-Encoding": "gzip", "Content-Type": "application/x-ndjson",
        "X-Analytics-Key": key})
    try:
        with urllib.request.urlopen(req, timeout=60,
                                    context=ssl.create_default_context(cafile=ca)) as r:
            return r.status
    except urllib.error.HTTPError as err:
        return err.code


def cohorts(url, work, ca=""):
    """The cohort in BATCHES processes at once, posting to `url`."""
    env = dict(os.environ, SALVO_SETTING_ANALYTICS_URL=url, SALVO_SETTING_ANALYTICS_KEY=KEY,
               SALVO_SETTING_ANALYTICS_CA_FILE=ca, SALVO_COHORT_KEEP="1")
    per = PLAYERS // BATCHES
    procs = [subprocess.Popen([COHORT, "--players", str(per), "--first", str(b * per), "--seed",
                               str(SEED), "--work-dir", os.path.join(work, f"batch-{b}")],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, preexec_fn=clickhouse_server.die_with_parent)
             for b in range(BATCHES)]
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
            nginx = None
            try:
                ch.start()
                nginx, ingest, ca = start_proxy(os.path.join(d, "proxy"), ch.http)
                both = (cohorts(url, os.path.join(d, "to-sqlite"))
                        + cohorts(ingest, os.path.join(d, "to-clickhouse"), ca))
                into_sqlite = tally(both[:BATCHES])
                into_clickhouse = tally(both[BATCHES:])
                self.assertEqual(into_sqlite, into_clickhouse, "the same seeds, the same play")
                players, sent, undelivered = into_clickhouse
                self.assertEqual((players, undelivered), (PLAYERS, 0))
                count = lambda: int(ch.query("SELECT count(*) FROM salvo.funnel_events"))  # noqa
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

                # A batch sent again (a lost answer) with one new event after it: only the new
                # one counts. With a wrong or no key the proxy stores none of it.
                first = os.path.join(d, "to-clickhouse", "batch-0", "player-0", "events.jsonl")
                with open(first, encoding="utf-8") as f:
                    lines = f.read().splitlines()
                extra = json.loads(lines[-1])
                extra["seq"] += 1000
                lines.append(json.dumps(extra, separators=(",", ":")))
                again = gzip.compress(("\n".join(lines) + "\n").encode())
                self.assertEqual(post(ingest, again, "f" * 32, ca), 401)
                self.assertEqual(post(ingest, again, "", ca), 401)
                self.assertEqual(count(), sent)
                self.assertEqual(post(ingest, again, KEY, ca), 200)
                self.assertEqual(count(), sent + 1)
            finally:
                stop_proxy(nginx)
                ch.stop()
                collector.terminate()
                collector.wait(timeout=30)


if __name__ == "__main__":
    COHORT = sys.argv.pop(1)
    unittest.main()
