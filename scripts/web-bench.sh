#!/usr/bin/env bash
# The page's frames and input-to-screen latency in headless Chromium, beside an empty WebGL
# page and the native frame (bench/web_frames.js). Builds the debug page in the folder that
# scripts/web-test.sh uses and the desktop bench_render_frame through scripts/setup.sh, then
# runs the benchmark; extra arguments go to it (--seconds=N, --taps=N). Run by hand: a
# measurement, not a test. Figures depend on the machine's load: note `uptime` with them.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$here/scripts/web-common.sh"
web_prepare
export NODE_PATH=/usr/share/nodejs
build="${SALVO_WEB_TEST_BUILD_DIR:-$(web_build_dir test)}"
web_configure "$build" ON
cmake --build "$build" --target salvo -j "$(nproc)" >&2
native="$(SALVO_BUILD_TARGETS=bench_render_frame bash "$here/scripts/setup.sh")"
web_node_deps
# A folder of its own, so a test run of the same checkout does not replace the page under it.
page="$build/bench-page"
rm -rf "$page"
web_pack "$build" "$page"
echo "web-bench: $(uptime)" >&2
NODE_PATH="$web_node_modules" node "$here/bench/web_frames.js" "$page" "$native" "$@"
