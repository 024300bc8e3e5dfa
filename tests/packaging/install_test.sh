#!/usr/bin/env bash
# Installs into a temporary prefix and plays level 1 headless with the installed binary, from a
# folder outside the source and build trees, on the installed content.
#   install_test.sh BUILD_DIR VERSION APP_ID
set -euo pipefail
build="$1" version="$2" app_id="$3"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$tmp"
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER

fail() { echo "install test: $*" >&2; exit 1; }

data="$prefix/share/games/salvo"
for f in games/salvo games/salvo-autoplay share/games/salvo/build.json \
         share/games/salvo/scenes/Level1.json share/games/salvo/Prefabs/Cannon.json \
         share/games/salvo/fonts.json share/games/salvo/settings.json \
         "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
         share/man/man6/salvo.6.gz share/icons/hicolor/512x512/apps/salvo.png \
         share/icons/hicolor/16x16/apps/salvo.png; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
ls "$data"/sounds/*.wav >/dev/null || fail "no sounds installed"
[ ! -e "$data/levels" ] || fail "the level generator's sources were installed"

[ "$("$prefix/games/salvo" --version)" = "salvo $version" ] || fail "--version does not say $version"

"$prefix/games/salvo" --headless --data-dir data --frames 30 --state state.json 2>err.txt ||
  fail "the installed game did not run: $(cat err.txt)"
python3 - <<'PY' || fail "level 1 not booted"
import json
s = json.load(open("state.json"))
assert s["scene"] == {"index": 0, "name": "Level1"}, s["scene"]
assert s["flags"]["CubeScript.loaded"] is True
assert s["labels"]["Canvas/CurrentLevel"] == "1", s["labels"]
assert s["prefs"]["Last_Level"] == 0
PY

# The window side and the uploader are modules under the prefix: a screenshot finds the window
# module, and a headless run loads neither them nor SDL, GL, the codecs or libcurl.
"$prefix/games/salvo" --headless --data-dir data --frames 1 --screenshot shot.png 2>err.txt ||
  fail "the installed game drew no screenshot: $(cat err.txt)"
[ "$(head -c 4 shot.png | od -An -c | tr -d ' ')" = "211PNG" ] || fail "shot.png is not a PNG"
LD_DEBUG=files "$prefix/games/salvo" --headless --data-dir data --frames 30 2>ld.txt ||
  fail "headless run failed: $(grep -v 'file=\|^ *[0-9]*: *$' ld.txt)"
loaded="$(grep -o 'file=[^ ]*' ld.txt | sort -u | tr '\n' ' ')"
grep -q "libBulletCollision" <<<"$loaded" || fail "LD_DEBUG listed no libraries: $loaded"
grep -qE "SDL|epoxy|png|curl|salvo-(window|upload)" <<<"$loaded" &&
  fail "a headless run loaded what only a window or an upload needs: $loaded"

# Without a module, or with a broken one, the headless game still plays; what needs the module
# stops with an error naming it, and an upload url without its module is logged, not fatal.
modules="$(dirname "$(find "$prefix" -name salvo-window.so)")"
mv "$modules" "$tmp/modules-aside"
"$prefix/games/salvo" --headless --data-dir data --frames 30 --state state.json 2>err.txt ||
  fail "headless run needed the modules: $(cat err.txt)"
for broken in missing junk; do
  if [ "$broken" = junk ]; then mkdir -p "$modules" && echo junk >"$modules/salvo-window.so"; fi
  rc=0
  "$prefix/games/salvo" --headless --data-dir data --frames 1 --screenshot s.png 2>err.txt || rc=$?
  [ "$rc" = 1 ] && grep -q "salvo-window.so" err.txt ||
    fail "screenshot without a $broken module: exit $rc, $(cat err.txt)"
  rc=0
  SDL_VIDEODRIVER=offscreen "$prefix/games/salvo" --data-dir data --frames 1 2>err.txt || rc=$?
  [ "$rc" = 1 ] && grep -q "salvo-window.so.*--headless" err.txt ||
    fail "window without a $broken module: exit $rc, $(cat err.txt)"
done
SALVO_SETTING_ANALYTICS_URL=http://127.0.0.1:9/events "$prefix/games/salvo" --headless \
  --data-dir upload --frames 30 2>err.txt || fail "an upload url without its module: $(cat err.txt)"
grep -q "salvo-upload.so.*not uploaded" upload/salvo.log ||
  fail "the missing upload module was not logged: $(cat upload/salvo.log)"
rm -rf "$modules"
mv "$tmp/modules-aside" "$modules"

# The content it read is the installed copy: damaged there, the error names it.
echo '[' > "$data/build.json"
if "$prefix/games/salvo" --headless --data-dir data --frames 1 2>err.txt; then
  fail "ran on damaged installed content"
fi
grep -qF "$data/build.json" err.txt || fail "did not read the installed content: $(cat err.txt)"
# --content-dir still wins.
"$prefix/games/salvo" --headless --data-dir data --frames 1 --content-dir "$tmp/nowhere" \
  2>err.txt && fail "--content-dir was not used"
grep -qF "nowhere/build.json" err.txt || fail "--content-dir was not used: $(cat err.txt)"
echo "install test: ok"
