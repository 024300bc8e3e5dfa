#!/usr/bin/env bash
# Builds the game for the browser (WebAssembly + WebGL 2) and serves it on
# http://127.0.0.1:8080/ (--port N), or with --build-only DIR writes the page into DIR:
# index.html with its .js, .wasm and .data, the service worker, the manifest and icons, and a
# gzip and brotli copy of each, ready for a static host. --debug builds the page with its test
# hook and the events shown in the browser's console. Installs what it needs on the first run
# (Debian packages, then the libraries built from Debian's sources, reused afterwards).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
port=8080 out="" debug=OFF
while (($#)); do
  case "$1" in
    --port) port="${2:?--port needs a number}"; shift 2 ;;
    --build-only) out="${2:?--build-only needs a folder}"; shift 2 ;;
    --debug) debug=ON; shift ;;
    -h|--help) sed -n '2,8p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
if ! [[ "$port" =~ ^[0-9]+$ ]] || ((port < 1 || port > 65535)); then
  echo "web.sh: --port takes a number from 1 to 65535" >&2
  exit 2
fi

. "$here/scripts/web-common.sh"
web_prepare
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
# One build folder per checkout and kind, outside it.
build="${SALVO_WEB_BUILD_DIR:-$(web_build_dir "$([ "$debug" = ON ] && echo debug || echo release)")}"
web_configure "$build" "$debug"
cmake --build "$build" --target salvo -j "$(nproc)" >&2

serve_dir="${out:-$build/page}"
web_pack "$build" "$serve_dir"
if [ -n "$out" ]; then
  echo "web.sh: the page is in $out (index.html, index.js, index.wasm, index.data, sw.js," \
    "manifest.webmanifest, icons; .gz and .br beside them)" >&2
  exit 0
fi
echo "web.sh: serving http://127.0.0.1:$port/ (Ctrl-C stops)" >&2
exec python3 "$here/scripts/web-serve.py" "$serve_dir" --bind 127.0.0.1 --port "$port"
