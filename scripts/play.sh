#!/usr/bin/env bash
# Builds and plays Salvo. Extra arguments go to the game (see `--help`). Without a window
# system the game runs headless and says so.
set -euo pipefail
# Only the game and the modules it loads: the tests and benchmarks are the test command's.
build="$(SALVO_BUILD_TARGETS=salvo bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh")"
echo "play: the build is in $build" >&2
exec "$build/salvo" "$@"
