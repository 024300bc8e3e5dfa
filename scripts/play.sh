#!/usr/bin/env bash
# Builds and plays Salvo. Extra arguments go to the game (see `--help`). Without a window
# system the game runs headless and says so.
set -euo pipefail
build="$(bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh")"
echo "play: the build is in $build" >&2
exec "$build/salvo" "$@"
