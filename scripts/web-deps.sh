#!/usr/bin/env bash
# Installs emscripten and Chromium (Debian 12 packages) and builds the game's libraries for
# WebAssembly from Debian's source packages into a prefix outside the source tree. The prefix
# is keyed by the library and toolchain versions and this script, so a second run reuses it.
# Prints the prefix's path last.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
packages=(emscripten chromium tcl dpkg-dev cmake ninja-build xz-utils python3 nlohmann-json3-dev
          libgtest-dev fonts-noto-core fonts-bebas-neue)
# Source packages and a binary package built from each (its version names the source's).
sources=(libsdl2:libsdl2-dev libsdl2-ttf:libsdl2-ttf-dev libsdl2-mixer:libsdl2-mixer-dev
         freetype:libfreetype-dev bullet:libbullet-dev sqlite3:libsqlite3-dev zlib:zlib1g-dev
         libpng1.6:libpng-dev)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
apt_install() {
  # Another apt or dpkg may hold the lock for a while: wait for it.
  local tries=0
  until DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
        --no-install-recommends "$@" >&2; do
    tries=$((tries + 1))
    if ((tries > 30)); then return 1; fi
    echo "web-deps: apt-get failed (locked?), retrying in 10 s" >&2
    sleep 10
  done
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "web-deps: installing ${missing[*]}" >&2
  "${sudo_cmd[@]}" apt-get update -qq >&2
  apt_install "${missing[@]}"
fi

export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
emver="$(emcc --version 2>/dev/null | head -1)"
versions="$emver"
for s in "${sources[@]}"; do
  bin="${s#*:}"
  v="$(apt-cache policy "$bin" | awk '/Candidate:/ {print $2}')"
  versions+=" ${s%%:*}=$v"
done
key="$(printf '%s\n%s' "$versions" "$(cat "${BASH_SOURCE[0]}")" | cksum | cut -d' ' -f1)"
root="${SALVO_WEB_DEPS_DIR:-${XDG_CACHE_HOME:-${HOME:-${TMPDIR:-/tmp}}/.cache}/salvo-web-deps}"
prefix="$root/$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "web-deps: building into $prefix ($versions)" >&2
work="$prefix.work"
rm -rf "$prefix" "$work"
mkdir -p "$prefix/include" "$prefix/lib" "$work"
start=$SECONDS

# apt-get source needs a deb-src entry for the release's main repository (the one the machine
# already uses; security and update suites are left out, mirrors often carry no sources there).
if ! apt-get source --print-uris -qq libsdl2 >/dev/null 2>&1; then
  echo "web-deps: adding a deb-src entry" >&2
  uri="" keyring=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    read -r uri keyring < <(awk -v RS= '/Types: *deb( |\n|$)/ && !/security/ {
        u = ""; k = ""
        n = split($0, l, "\n")
        for (i = 1; i <= n; i++) {
          if (l[i] ~ /^URIs:/) { sub(/^URIs: */, "", l[i]); u = l[i] }
          if (l[i] ~ /^Signed-By:/) { sub(/^Signed-By: */, "", l[i]); k = l[i] }
        }
        if (u != "") { print u, k; exit }
      }' "$f") || true
    [ -n "$uri" ] && break
  done
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri="$(awk '$1 == "deb" && $0 !~ /security/ {print ($2 ~ /^\[/ ? $3 : $2); exit}' \
      /etc/apt/sources.list)"
  fi
  if [ -z "$uri" ]; then
    echo "web-deps: no Debian repository found to take sources from" >&2
    exit 1
  fi
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
  {
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: $codename"
    echo "Components: main"
    [ -n "$keyring" ] && echo "Signed-By: $keyring"
  } | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/salvo-src.sources >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq >&2
fi

cd "$work"
names=()
for s in "${sources[@]}"; do names+=("${s%%:*}"); done
apt-get source -qq "${names[@]}" >&2
src() { find "$work" -maxdepth 1 -mindepth 1 -type d -name "$1-[0-9]*" | head -1; }

jobs="$(nproc)"
opt=(-O2)
cmake_web() {  # source dir, build dir, options...
  local s="$1" b="$2"
  shift 2
  emcmake cmake -S "$s" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DCMAKE_C_FLAGS="${opt[*]}" "$@" >&2
  cmake --build "$b" -j "$jobs" >&2
  cmake --install "$b" >&2
}
step() { echo "web-deps: $1 ($((SECONDS - start)) s so far)" >&2; }

step "Bullet"
b="$(src bullet)/src"
for part in btLinearMathAll btBulletCollisionAll btBulletDynamicsAll; do
  em++ "${opt[@]}" -I"$b" -c "$b/$part.cpp" -o "$work/$part.o" &
done
wait_jobs() { local p; for p in $(jobs -p); do wait "$p"; done; }
wait_jobs
emar rcs "$prefix/lib/libBulletDynamics.a" "$work/btBulletDynamicsAll.o"
emar rcs "$prefix/lib/libBulletCollision.a" "$work/btBulletCollisionAll.o"
emar rcs "$prefix/lib/libLinearMath.a" "$work/btLinearMathAll.o"
mkdir -p "$prefix/include/bullet"
(cd "$b" && find . -name '*.h' -exec cp --parents {} "$prefix/include/bullet/" \;)

step "SQLite"
s="$(src sqlite3)"
(cd "$s" && ./configure -q --disable-tcl >/dev/null 2>&1 && make -s sqlite3.c >/dev/null 2>&1) ||
  (cd "$s" && ./configure -q >/dev/null && make -s sqlite3.c >/dev/null)
emcc "${opt[@]}" -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION -c "$s/sqlite3.c" \
  -o "$work/sqlite3.o"
emar rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
cp "$s/sqlite3.h" "$prefix/include/"

step "zlib and libpng"
# zlib's CMake files do not work on Debian's tree: its few C files compile directly.
z="$(src zlib)"
zo=()
for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
         inftrees trees uncompr zutil; do
  emcc "${opt[@]}" -DHAVE_UNISTD_H -c "$z/$c.c" -o "$work/z_$c.o" &
  zo+=("$work/z_$c.o")
done
wait_jobs
emar rcs "$prefix/lib/libz.a" "${zo[@]}"
cp "$z/zlib.h" "$z/zconf.h" "$prefix/include/"
p="$(src libpng1.6)"
cp "$p/scripts/pnglibconf.h.prebuilt" "$p/pnglibconf.h"
po=()
for c in png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans \
         pngwio pngwrite pngwtran pngwutil; do
  emcc "${opt[@]}" -I"$prefix/include" -c "$p/$c.c" -o "$work/png_$c.o" &
  po+=("$work/png_$c.o")
done
wait_jobs
emar rcs "$prefix/lib/libpng16.a" "${po[@]}"
ln -sf libpng16.a "$prefix/lib/libpng.a"
cp "$p/png.h" "$p/pngconf.h" "$p/pnglibconf.h" "$prefix/include/"

step "FreeType"
cmake_web "$(src freetype)" "$work/b-freetype" -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE \
  -DFT_DISABLE_PNG=TRUE -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE

# JSON is header-only; copied alone, since adding the host's include folder would pull in
# glibc's headers.
cp -r /usr/include/nlohmann "$prefix/include/"

# SDL2, SDL2_mixer and SDL2_ttf compile directly, as emscripten's own port of SDL2 does: SDL
# has a configuration header for emscripten, and its CMake configure would spend minutes on
# compile checks. Sources of drivers the header leaves off compile to nothing.
step "SDL2"
s="$(src libsdl2)"
sdl_dirs=(. atomic audio cpuinfo dynapi events file haptic joystick libm locale misc power render
          render/software render/opengles2 sensor stdlib thread timer video video/yuv2rgb
          audio/emscripten audio/disk audio/dummy haptic/dummy joystick/emscripten
          joystick/virtual loadso/dlopen filesystem/emscripten locale/emscripten misc/emscripten
          power/emscripten sensor/dummy thread/generic timer/unix video/emscripten video/dummy)
sdl_srcs=()
for d in "${sdl_dirs[@]}"; do
  for c in "$s/src/$d"/*.c; do [ -f "$c" ] && sdl_srcs+=("$c"); done
done
compile_all() {  # prefix of the objects, flags..., -- sources...
  local tag="$1" flags=() c
  shift
  while [ "$1" != "--" ]; do flags+=("$1"); shift; done
  shift
  mkdir -p "$work/o-$tag"
  for c in "$@"; do
    printf '%s\0' "$c"
  done | xargs -0 -P "$jobs" -I{} sh -c 'o="$1/$(printf %s "$2" | md5sum | cut -c1-16).o"
    shift 2; src="$1"; shift; exec emcc "$@" -c "$src" -o "$o"' _ "$work/o-$tag" {} {} \
    "${flags[@]}"
}
compile_all sdl "${opt[@]}" -w -I"$s/include" -- "${sdl_srcs[@]}"
emar rcs "$prefix/lib/libSDL2.a" "$work/o-sdl"/*.o
mkdir -p "$prefix/include/SDL2"
cp "$s/include"/*.h "$prefix/include/SDL2/"

step "SDL2_mixer"
m="$(src libsdl2-mixer)"
compile_all mixer "${opt[@]}" -w -DMUSIC_WAV -I"$prefix/include/SDL2" -I"$m/include" \
  -I"$m/src" -I"$m/src/codecs" -- "$m/src"/*.c "$m/src/codecs/load_aiff.c" \
  "$m/src/codecs/load_voc.c" "$m/src/codecs/music_wav.c" "$m/src/codecs/mp3utils.c"
emar rcs "$prefix/lib/libSDL2_mixer.a" "$work/o-mixer"/*.o
cp "$m/include/SDL_mixer.h" "$prefix/include/SDL2/"

step "SDL2_ttf"
t="$(src libsdl2-ttf)"
compile_all ttf "${opt[@]}" -w -DTTF_USE_HARFBUZZ=0 -I"$prefix/include/SDL2" \
  -I"$prefix/include/freetype2" -- "$t/SDL_ttf.c"
emar rcs "$prefix/lib/libSDL2_ttf.a" "$work/o-ttf"/*.o
cp "$t/SDL_ttf.h" "$prefix/include/SDL2/"

printf '%s\n' "$versions" > "$prefix/versions.txt"
rm -rf "$work"
touch "$prefix/.complete"
step "done"
echo "$prefix"
