#!/usr/bin/env bash
# Builds the Debian package from the already-built binaries and checks its fields, its
# library dependencies, its file list, and the desktop entry and metadata it installs.
#   deb_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1" version="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "deb test: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$tmp/cpack.log")"
debs=("$tmp"/salvo_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no salvo_${version}_ARCH.deb in $(ls "$tmp")"
deb="${debs[0]}"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = salvo ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
grep -q "cannonballs" <<<"$(field Description)" || fail "Description: $(field Description)"
# Worked out by dpkg-shlibdeps from the binaries, beside the ones loaded at run time.
depends="$(field Depends)"
for dep in libsdl2-2.0-0 libsdl2-mixer libsdl2-ttf libcurl4 libbullet libsqlite3-0 libpng16-16 \
           libepoxy0 libc6 libgl1 fonts-noto-core; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's#^\./#/#' >"$tmp/files"
for f in /usr/bin/salvo /usr/bin/salvo-autoplay /usr/share/salvo/build.json \
         /usr/share/salvo/scenes/Level1.json /usr/share/salvo/scenes/Level100.json \
         /usr/share/salvo/Prefabs/Cannon.json /usr/share/salvo/sounds/break.wav \
         /usr/share/applications/salvo.desktop /usr/share/metainfo/salvo.metainfo.xml \
         /usr/share/man/man6/salvo.6.gz /usr/share/man/man6/salvo-autoplay.6.gz \
         /usr/share/doc/salvo/copyright \
         /usr/lib/salvo/salvo-window.so /usr/lib/salvo/salvo-upload.so; do
  grep -qxF "$f" "$tmp/files" || fail "$f not in the package"
done
for size in 64 128 256 512; do
  grep -qxF "/usr/share/icons/hicolor/${size}x${size}/apps/salvo.png" "$tmp/files" ||
    fail "no ${size}px icon in the package"
done
grep -q "^/usr/local\|/levels/" "$tmp/files" && fail "unexpected files: $(grep "^/usr/local\|/levels/" "$tmp/files")"

dpkg-deb -x "$deb" "$tmp/root"
# Captured first: under pipefail, grep -q leaving early can fail the writer with SIGPIPE.
kind="$(file "$tmp/root/usr/bin/salvo")"
grep -q "stripped" <<<"$kind" || fail "binary not stripped"
grep -q "not stripped" <<<"$kind" && fail "binary not stripped"
desktop-file-validate "$tmp/root/usr/share/applications/salvo.desktop"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/salvo.metainfo.xml" >"$tmp/as.log" ||
  fail "metainfo: $(cat "$tmp/as.log")"
grep -qF "<project_license>MIT</project_license>" "$tmp/root/usr/share/metainfo/salvo.metainfo.xml" ||
  fail "the metainfo names no MIT project licence"
grep -q "^License: Expat" "$tmp/root/usr/share/doc/salvo/copyright" &&
  grep -q "^License: OFL-1.1" "$tmp/root/usr/share/doc/salvo/copyright" ||
  fail "the copyright file lacks the game's or the fonts' licence"
for page in salvo salvo-autoplay; do
  LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$tmp/root/usr/share/man/man6/$page.6.gz" \
    2>"$tmp/man.log" >/dev/null || fail "man page $page does not format"
  [ ! -s "$tmp/man.log" ] || fail "man page $page: $(cat "$tmp/man.log")"
done
for size in 64 128 256 512; do
  # PNG header: width and height as big-endian words at bytes 16 and 20.
  dims="$(od -An -tu1 -j16 -N8 "$tmp/root/usr/share/icons/hicolor/${size}x${size}/apps/salvo.png" |
          awk '{print $3*256+$4 "x" $7*256+$8}')"
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}px icon is $dims"
done
echo "deb test: ok"
