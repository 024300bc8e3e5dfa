#!/usr/bin/env bash
# Builds Salvo and runs every test. Fails when any test fails.
set -euo pipefail
scripts="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(bash "$scripts/setup.sh")"
cd "$build"
# Render tests need a GL context without a display; Mesa's software renderer gives one.
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
ctest --output-on-failure -j "$(nproc)" --timeout 900
# The browser build: its logic tests under node and the page in headless Chromium
# (installs emscripten and Chromium, and builds the web libraries, on the first run).
# SALVO_SKIP_WEB=1 leaves it out.
if [ "${SALVO_SKIP_WEB:-0}" != 1 ]; then
  bash "$scripts/web-test.sh"
fi
