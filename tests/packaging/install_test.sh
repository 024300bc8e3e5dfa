#!/usr/bin/env bash
# Installs into a temporary prefix and plays level 1 headless with the installed binary, from a
# folder outside the source and build trees, on the installed content.
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1" version="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$tmp"
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER

fail() { echo "install test: $*" >&2; exit 1; }

for f in bin/salvo bin/salvo-autoplay share/salvo/build.json share/salvo/scenes/Level1.json \
         share/salvo/Prefabs/Cannon.json share/salvo/fonts.json share/salvo/settings.json \
         share/applications/salvo.desktop share/metainfo/salvo.metainfo.xml \
         share/man/man6/salvo.6.gz share/icons/hicolor/512x512/apps/salvo.png; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
ls "$prefix"/share/salvo/sounds/*.wav >/dev/null || fail "no sounds installed"
[ ! -e "$prefix/share/salvo/levels" ] || fail "the level generator's sources were installed"

[ "$("$prefix/bin/salvo" --version)" = "salvo $version" ] || fail "--version does not say $version"

"$prefix/bin/salvo" --headless --data-dir data --frames 30 --state state.json 2>err.txt ||
  fail "the installed game did not run: $(cat err.txt)"
python3 - <<'PY' || fail "level 1 not booted"
import json
s = json.load(open("state.json"))
assert s["scene"] == {"index": 0, "name": "Level1"}, s["scene"]
assert s["flags"]["CubeScript.loaded"] is True
assert s["labels"]["Canvas/CurrentLevel"] == "1", s["labels"]
assert s["prefs"]["Last_Level"] == 0
PY

# The content it read is the installed copy: damaged there, the error names it.
echo '[' > "$prefix/share/salvo/build.json"
if "$prefix/bin/salvo" --headless --data-dir data --frames 1 2>err.txt; then
  fail "ran on damaged installed content"
fi
grep -qF "$prefix/share/salvo/build.json" err.txt || fail "did not read the installed content: $(cat err.txt)"
# --content-dir still wins.
"$prefix/bin/salvo" --headless --data-dir data --frames 1 --content-dir "$tmp/nowhere" \
  2>err.txt && fail "--content-dir was not used"
grep -qF "nowhere/build.json" err.txt || fail "--content-dir was not used: $(cat err.txt)"
echo "install test: ok"
