#!/usr/bin/env bash
# Installs what the build needs (Debian 12 packages) and builds the game in a folder outside
# the source tree. Sourced by play.sh and test.sh; prints the build folder's path last.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
packages=(
  build-essential cmake pkg-config python3
  libbullet-dev libsqlite3-dev nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev zlib1g-dev python3-matplotlib
  libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libepoxy-dev libpng-dev libfontconfig-dev fontconfig
  libgl1-mesa-dri libegl1 libegl-mesa0 libglx-mesa0
  fonts-noto-core fonts-bebas-neue xvfb xauth libxtst6
  desktop-file-utils appstream dpkg-dev file man-db openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
fi

# One build folder per checkout, outside it.
key="$(printf '%s' "$here" | cksum | cut -d' ' -f1)"
build="${SALVO_BUILD_DIR:-${XDG_CACHE_HOME:-${HOME:-${TMPDIR:-/tmp}}/.cache}/salvo-build/$key}"
# A test file with GoogleTest takes up to ~600 MB to compile: never start more compiles than
# memory holds, and hold back new ones while the machine is already busy (-l).
jobs="$(nproc)"
mem_jobs="$(awk '/MemAvailable/ {print int($2 / 700000)}' /proc/meminfo 2>/dev/null || echo "$jobs")"
if [ "${mem_jobs:-0}" -lt 1 ]; then mem_jobs=1; fi
if [ "$mem_jobs" -lt "$jobs" ]; then jobs="$mem_jobs"; fi
# Configured once; afterwards the build step itself re-runs CMake when a CMake file or a globbed
# folder changes. Only what is rebuilt is shown: make's "Built target" lines for the targets
# that were already up to date say nothing.
if ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$here" "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
fi
# SALVO_BUILD_TARGETS narrows the build (the play command needs only the game and its modules).
targets=()
for t in ${SALVO_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" "${targets[@]}" -j "$jobs" -- -l "$(nproc)" 2>&1 |
  sed -u -E '/^\[ *[0-9]+%\] Built target |^Consolidate compiler generated dependencies of target /d' >&2
echo "$build"
