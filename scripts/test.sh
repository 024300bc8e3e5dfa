#!/usr/bin/env bash
# Builds Salvo and runs every test. Fails when any test fails.
set -euo pipefail
build="$(bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh")"
cd "$build"
# Render tests need a GL context without a display; Mesa's software renderer gives one.
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
ctest --output-on-failure -j "$(nproc)" --timeout 900
