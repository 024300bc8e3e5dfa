#!/usr/bin/env bash
# The web build's tests: the logic test programs built with emcc and run under node, then the
# debug page played in headless Chromium (tests/web/browser_test.js). Installs what it needs.
# SALVO_WRITE_SCREENSHOTS=DIR keeps the browser's screenshots.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="$(bash "$here/scripts/web-deps.sh")"
bash "$here/scripts/web-brotli.sh"
export NODE_PATH=/usr/share/nodejs
key="$(printf '%s' "$here" | cksum | cut -d' ' -f1)"
cache="${XDG_CACHE_HOME:-${HOME:-${TMPDIR:-/tmp}}/.cache}"
build="${SALVO_WEB_TEST_BUILD_DIR:-$cache/salvo-web-build/$key-test}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/web-toolchain.cmake" \
  -DSALVO_WEB_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DSALVO_WEB_DEBUG=ON >&2
cmake --build "$build" -j "$(nproc)" >&2
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 900)

# puppeteer-core, from the project's lock file, outside the tree.
lock="$here/tests/web/package-lock.json"
mods="$cache/salvo-web-node/$(cksum < "$lock" | cut -d' ' -f1)"
if [ ! -f "$mods/.complete" ]; then
  rm -rf "$mods"
  mkdir -p "$mods"
  cp "$here/tests/web/package.json" "$lock" "$mods/"
  (cd "$mods" && npm ci --no-audit --no-fund --loglevel=error >&2)
  touch "$mods/.complete"
fi
# The page as it is published: the four files packed with the worker, manifest and
# precompressed copies, served by scripts/web-serve.py.
page="$build/page"
rm -rf "$page"
mkdir -p "$page"
for f in index.html index.js index.wasm index.data; do cp "$build/$f" "$page/$f"; done
python3 "$here/scripts/web-pack.py" "$page"
NODE_PATH="$mods/node_modules" node "$here/tests/web/browser_test.js" "$page" \
  "${SALVO_WRITE_SCREENSHOTS:-}"
