#!/usr/bin/env bash
# The web build's tests: the logic test programs built with emcc and run under node, then the
# debug page played in headless Chromium (tests/web/browser_test.js). Installs what it needs.
# SALVO_WRITE_SCREENSHOTS=DIR keeps the browser's screenshots.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/scripts/web-common.sh"
web_prepare
export NODE_PATH=/usr/share/nodejs
build="${SALVO_WEB_TEST_BUILD_DIR:-$(web_build_dir test)}"
web_configure "$build" ON
cmake --build "$build" -j "$(nproc)" >&2
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 900)

web_node_deps
# The page as it is published, served by scripts/web-serve.py.
page="$build/page"
rm -rf "$page"
web_pack "$build" "$page"
NODE_PATH="$web_node_modules" node "$here/tests/web/browser_test.js" "$page" \
  "${SALVO_WRITE_SCREENSHOTS:-}"
