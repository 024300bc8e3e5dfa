#!/usr/bin/env bash
# Builds the Debian package from the already-built binaries, twice, and checks it as a
# distribution would: the same bytes both times, lintian silent, its fields and library
# dependencies, its file list in the games layout, Debian's hardening in every binary, the
# system's SQLite, no build path in any file, and the desktop entry, metadata, changelog,
# copyright, man pages and icons it installs.
#   deb_test.sh BUILD_DIR VERSION APP_ID SOURCE_DIR
set -euo pipefail
build="$1" version="$2" app_id="$3" src="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$here/packages.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "deb test: $*" >&2; exit 1; }

# Two package builds of one tree: byte for byte the same.
for n in 1 2; do
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out$n" >"$tmp/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$tmp/cpack.log")"
done
debs=("$tmp"/out1/salvo_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no salvo_${version}_ARCH.deb in $(ls "$tmp/out1")"
deb="${debs[0]}"
cmp "$deb" "$tmp/out2/$(basename "$deb")" ||
  fail "two package builds differ: $(sha256sum "$deb" "$tmp/out2/$(basename "$deb")")"

# Lintian: no error and no warning (and no override, so nothing is hidden).
lintian --no-tag-display-limit "$deb" >"$tmp/lintian.log" 2>&1 || true
grep -v "running with root privileges" "$tmp/lintian.log" >"$tmp/lintian.tags" || true
! grep -q "^[EW]: " "$tmp/lintian.tags" || fail "lintian: $(cat "$tmp/lintian.tags")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = salvo ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
grep -q "cannonballs" <<<"$(field Description)" || fail "Description: $(field Description)"
long="$(field Description | awk 'length > 80')"
[ -z "$long" ] || fail "description lines over 80 columns: $long"
# Worked out by dpkg-shlibdeps from the binaries, beside the ones loaded at run time.
depends="$(field Depends)"
for dep in libsdl2-2.0-0 libsdl2-mixer libsdl2-ttf libcurl4 libbullet libsqlite3-0 libpng16-16 \
           libepoxy0 libc6 libgl1 fonts-noto-core; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
# Nothing to run at install or removal (no ldconfig: the modules are the game's own).
control="$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's#^\./##' | grep . | sort | tr '\n' ' ')"
[ "$control" = "control md5sums " ] || fail "control members: $control"

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's#^\./#/#' >"$tmp/files"
for f in /usr/games/salvo /usr/games/salvo-autoplay /usr/share/games/salvo/build.json \
         /usr/share/games/salvo/scenes/Level1.json /usr/share/games/salvo/scenes/Level100.json \
         /usr/share/games/salvo/Prefabs/Cannon.json /usr/share/games/salvo/sounds/break.wav \
         /usr/share/games/salvo/settings.json \
         "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml" \
         /usr/share/man/man6/salvo.6.gz /usr/share/man/man6/salvo-autoplay.6.gz \
         /usr/share/doc/salvo/copyright /usr/share/doc/salvo/changelog.gz \
         /usr/lib/games/salvo/salvo-window.so /usr/lib/games/salvo/salvo-upload.so; do
  grep -qxF "$f" "$tmp/files" || fail "$f not in the package"
done
sizes="16 32 48 64 128 256 512"
for size in $sizes; do
  grep -qxF "/usr/share/icons/hicolor/${size}x${size}/apps/salvo.png" "$tmp/files" ||
    fail "no ${size}px icon in the package"
done
unexpected="$(grep "^/usr/local\|/levels/\|^/usr/bin/\|^/usr/share/salvo/" "$tmp/files" || true)"
[ -z "$unexpected" ] || fail "unexpected files: $unexpected"

dpkg-deb -x "$deb" "$tmp/root"
root="$tmp/root"
# No path of the machine that built it, in any file (the content folder, debug paths).
for p in "$src" "$build"; do
  hits="$(grep -rlF "$p" "$root" || true)"
  [ -z "$hits" ] || fail "the build path $p is in: $hits"
done

# Hardening, read from the binaries: PIE programs, full RELRO (relro and bind now) everywhere,
# and the stack protector and fortified calls in the programs.
elves=("$root"/usr/games/salvo "$root"/usr/games/salvo-autoplay "$root"/usr/lib/games/salvo/*.so)
for elf in "${elves[@]}"; do
  name="${elf#"$root"}"
  kind="$(file -b "$elf")"
  grep -q "stripped" <<<"$kind" && ! grep -q "not stripped" <<<"$kind" || fail "$name not stripped"
  readelf -lW "$elf" >"$tmp/seg"
  readelf -dW "$elf" >"$tmp/dyn"
  grep -q "GNU_RELRO" "$tmp/seg" || fail "$name has no RELRO segment"
  grep -qE "\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW" "$tmp/dyn" || fail "$name is not bound now"
done
for prog in salvo salvo-autoplay; do
  elf="$root/usr/games/$prog"
  readelf -hW "$elf" | grep -q "Type:.*DYN" && readelf -dW "$elf" | grep -q "FLAGS_1.*PIE" ||
    fail "$prog is not a PIE"
  readelf --dyn-syms -W "$elf" >"$tmp/syms"
  grep -q " UND __stack_chk_fail" "$tmp/syms" || fail "$prog has no stack protector"
  grep -qE " UND __[a-z_]+_chk(@|$)" "$tmp/syms" ||
    fail "$prog calls no fortified function (_FORTIFY_SOURCE)"
done
# The system's SQLite, shared: the program and the upload module load it, neither carries it.
for elf in "$root/usr/games/salvo" "$root/usr/lib/games/salvo/salvo-upload.so"; do
  readelf -dW "$elf" | grep -q "NEEDED.*\[libsqlite3\.so\.0\]" ||
    fail "${elf#"$root"} does not link the system's libsqlite3"
  if readelf --dyn-syms -W "$elf" | awk '$7 != "UND"' | grep -q " sqlite3_"; then
    fail "${elf#"$root"} carries SQLite's own functions"
  fi
done

desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
desktop-file-validate "$desktop"
appstreamcli validate --no-net "$metainfo" >"$tmp/as.log" || fail "metainfo: $(cat "$tmp/as.log")"
grep -qF "<id>$app_id</id>" "$metainfo" || fail "the metainfo's component id is not $app_id"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch $app_id.desktop"
grep -qF "<project_license>MIT</project_license>" "$metainfo" ||
  fail "the metainfo names no MIT project licence"
grep -q "^License: Expat" "$root/usr/share/doc/salvo/copyright" &&
  grep -q "^License: OFL-1.1" "$root/usr/share/doc/salvo/copyright" ||
  fail "the copyright file lacks the game's or the fonts' licence"
zcat "$root/usr/share/doc/salvo/changelog.gz" | head -1 | grep -qF "salvo ($version)" ||
  fail "the changelog's last entry is not $version"
for page in salvo salvo-autoplay; do
  LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$root/usr/share/man/man6/$page.6.gz" \
    2>"$tmp/man.log" >/dev/null || fail "man page $page does not format"
  [ ! -s "$tmp/man.log" ] || fail "man page $page: $(cat "$tmp/man.log")"
done
for size in $sizes; do
  # PNG header: width and height as big-endian words at bytes 16 and 20.
  dims="$(od -An -tu1 -j16 -N8 "$root/usr/share/icons/hicolor/${size}x${size}/apps/salvo.png" |
          awk '{print $3*256+$4 "x" $7*256+$8}')"
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}px icon is $dims"
done
echo "deb test: ok ($(sha256sum "$deb" | cut -c1-16) twice)"
