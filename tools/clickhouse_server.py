#!/usr/bin/env python3
"""A throwaway clickhouse-server on 127.0.0.1 with its data in a folder of its own, holding the
schema of clickhouse/schema.sql: for the ClickHouse test and benchmark, and for trying the
scale-out path by hand.

    python3 tools/clickhouse_server.py --dir DIR      # serves until Ctrl-C, then stops

Needs Debian's clickhouse-server (`apt-get install clickhouse-server`); the system's own
service is left alone. Standard library only.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "..", "clickhouse", "schema.sql")

# CSV with a delimiter no JSON line holds raw: each line whole into one String column.
INGEST_QUERY = "INSERT INTO salvo.events_in FORMAT CSV"
INGEST_SETTINGS = {"format_csv_delimiter": "\x01"}

CONFIG = """<?xml version="1.0"?>
<yandex>
  <logger><level>warning</level><log>{dir}/log/server.log</log>
    <errorlog>{dir}/log/server.err.log</errorlog><size>10M</size><count>1</count></logger>
  <listen_host>127.0.0.1</listen_host>
  <http_port>{http}</http_port>
  <tcp_port>{tcp}</tcp_port>
  <path>{dir}/data/</path>
  <tmp_path>{dir}/data/tmp/</tmp_path>
  <user_files_path>{dir}/data/user_files/</user_files_path>
  <format_schema_path>{dir}/data/format_schemas/</format_schema_path>
  <users_config>{dir}/users.xml</users_config>
  <default_profile>default</default_profile>
  <default_database>default</default_database>
  <mark_cache_size>268435456</mark_cache_size>
  <uncompressed_cache_size>268435456</uncompressed_cache_size>
  <max_concurrent_queries>50</max_concurrent_queries>
  <mlock_executable>false</mlock_executable>
</yandex>
"""

USERS = """<?xml version="1.0"?>
<yandex>
  <profiles><default><max_memory_usage>4000000000</max_memory_usage></default></profiles>
  <users><default><password></password><networks><ip>127.0.0.1</ip></networks>
    <profile>default</profile><quota>default</quota></default></users>
  <quotas><default></default></quotas>
</yandex>
"""


def die_with_parent():
    """For a child process: SIGTERM when the process that started it goes (a killed test must
    not leave its server running)."""
    try:
        import ctypes
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def server_binary():
    for name in ("clickhouse-server", "/usr/sbin/clickhouse-server", "/usr/bin/clickhouse"):
        path = shutil.which(name)
        if path:
            return [path] + (["server"] if path.endswith("/clickhouse") else [])
    raise SystemExit("clickhouse_server: no clickhouse-server (Debian's package of that name)")


def statements(path=SCHEMA):
    """The schema file's statements, comments left out."""
    with open(path, encoding="utf-8") as f:
        text = "\n".join(l for l in f.read().splitlines() if not l.lstrip().startswith("--"))
    return [s.strip() for s in text.split(";") if s.strip()]


class ClickHouse:
    def __init__(self, folder):
        self.dir = os.path.abspath(folder)
        self.http, self.tcp = free_port(), free_port()
        self.proc = None

    @property
    def url(self):
        return f"http://127.0.0.1:{self.http}/"

    def ingest_url(self):
        """Where the game's uploader posts its batches, unchanged."""
        q = dict(INGEST_SETTINGS, query=INGEST_QUERY)
        return self.url + "?" + urllib.parse.urlencode(q, quote_via=urllib.parse.quote)

    def start(self, timeout=60):
        os.makedirs(os.path.join(self.dir, "log"), exist_ok=True)
        config = os.path.join(self.dir, "config.xml")
        with open(config, "w", encoding="utf-8") as f:
            f.write(CONFIG.format(dir=self.dir, http=self.http, tcp=self.tcp))
        with open(os.path.join(self.dir, "users.xml"), "w", encoding="utf-8") as f:
            f.write(USERS)
        with open(os.path.join(self.dir, "log", "stdout.log"), "wb") as out:
            self.proc = subprocess.Popen(server_binary() + [f"--config-file={config}"],
                                         stdout=out, stderr=subprocess.STDOUT, cwd=self.dir,
                                         preexec_fn=die_with_parent)
        deadline = time.time() + timeout
        while True:
            try:
                with urllib.request.urlopen(self.url + "ping", timeout=2) as r:
                    if r.status == 200:
                        break
            except OSError:
                pass
            if self.proc.poll() is not None or time.time() > deadline:
                self.stop()
                raise SystemExit("clickhouse_server: the server did not start; see "
                                 + os.path.join(self.dir, "log"))
            time.sleep(0.1)
        for s in statements():
            self.query(s)
        return self

    def query(self, sql, data=None, settings=None):
        """Runs one statement (with `data` as the insert's body); returns the answer's text."""
        params = dict(settings or {})
        if data is None:
            body, params = sql.encode(), params
        else:
            body, params = data, dict(params, query=sql)
        url = self.url + ("?" + urllib.parse.urlencode(params) if params else "")
        req = urllib.request.Request(url, data=body, method="POST")
        try:
            with urllib.request.urlopen(req, timeout=600) as r:
                return r.read().decode("utf-8")
        except urllib.error.HTTPError as err:
            text = err.read().decode("utf-8", "replace").strip()
            raise RuntimeError(f"ClickHouse answered {err.code}: {text[:300]}") from None

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--dir", required=True, help="folder for the server's data and logs")
    args = p.parse_args(argv)
    with ClickHouse(args.dir) as ch:
        print(f"clickhouse_server: {ch.url} (database salvo); the game's batches go to\n  "
              f"{ch.ingest_url()}", file=sys.stderr, flush=True)
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
        signal.sigwait({signal.SIGINT, signal.SIGTERM})
    return 0


if __name__ == "__main__":
    sys.exit(main())
