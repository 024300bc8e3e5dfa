#!/usr/bin/env python3
"""Makes a folder holding the page's four files (index.html, .js, .wasm, .data) ready to
publish: the service worker (sw.js, with the build's version: a hash of the four files), the
web app manifest and its icons, and a precompressed copy of every file beside it (NAME.gz,
and NAME.br when the brotli tool is there), for servers that send them as they are.

    python3 scripts/web-pack.py DIR
"""

import gzip
import hashlib
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE = ("index.html", "index.js", "index.wasm", "index.data")
ICONS = {"icon-192.png": "salvo-192.png", "icon-512.png": "salvo-512.png"}
# Already compressed: a second pass would only cost time.
STORED = (".png",)


def version(folder):
    h = hashlib.sha256()
    for name in PAGE:
        with open(os.path.join(folder, name), "rb") as f:
            for chunk in iter(lambda: f.read(1 << 20), b""):
                h.update(chunk)
    return h.hexdigest()[:16]


def compress(path, brotli):
    with open(path, "rb") as f:
        data = f.read()
    # mtime 0: the same file compresses to the same bytes.
    with open(path + ".gz", "wb") as f:
        f.write(gzip.compress(data, 9, mtime=0))
    if brotli:
        subprocess.run([brotli, "-f", "-q", "11", "-o", path + ".br", path], check=True)
    elif os.path.exists(path + ".br"):
        os.remove(path + ".br")  # never a stale one beside a new file


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    missing = [n for n in PAGE if not os.path.isfile(os.path.join(folder, n))]
    if missing:
        sys.exit(f"web-pack: {folder} has no {', '.join(missing)}")
    web = os.path.join(ROOT, "app", "web")
    with open(os.path.join(web, "sw.js"), encoding="utf-8") as f:
        sw = f.read().replace("@VERSION@", version(folder))
    with open(os.path.join(folder, "sw.js"), "w", encoding="utf-8") as f:
        f.write(sw)
    shutil.copyfile(os.path.join(web, "manifest.webmanifest"),
                    os.path.join(folder, "manifest.webmanifest"))
    for out, src in ICONS.items():
        shutil.copyfile(os.path.join(ROOT, "packaging", "icons", src), os.path.join(folder, out))
    brotli = shutil.which("brotli")
    names = list(PAGE) + ["sw.js", "manifest.webmanifest"]
    for name in names:
        if not name.endswith(STORED):
            compress(os.path.join(folder, name), brotli)


if __name__ == "__main__":
    main()
