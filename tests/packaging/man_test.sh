#!/usr/bin/env bash
# The man pages against the programs: every option that --help lists has its entry in the
# page, every entry is an option the program has, and salvo(6) tells of every environment
# variable the game reads. A page with an entry taken out must fail the same check.
#   man_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1" src="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "man test: $*" >&2; exit 1; }

# The options a page describes: the --names on the tag line of each .TP entry.
page_options() {
  awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' "$1" | sed 's/\\-/-/g' |
    grep -oE -- '--[a-z][a-z0-9-]*' | sort -u
}
help_options() {
  "$1" --help | grep -oE -- '(^|[][ ,])--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z0-9-]+' | sort -u
}
# Says what differs, and fails, when the page and the program disagree.
compare() {
  local program="$1" page="$2" missing extra
  help_options "$program" >"$tmp/help"
  page_options "$page" >"$tmp/page"
  [ -s "$tmp/help" ] || { echo "$program --help lists no options"; return 1; }
  missing="$(comm -23 "$tmp/help" "$tmp/page" | tr '\n' ' ')"
  extra="$(comm -13 "$tmp/help" "$tmp/page" | tr '\n' ' ')"
  [ -z "$missing" ] || { echo "$(basename "$page") lacks $missing"; return 1; }
  [ -z "$extra" ] || { echo "$(basename "$page") describes what $(basename "$program") has not: $extra"; return 1; }
}

for p in salvo salvo-autoplay; do
  why="$(compare "$build/$p" "$build/$p.6")" || fail "$why"
done

# Every variable the game's code reads by name is in salvo(6)'s ENVIRONMENT section.
sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$build/salvo.6" | sed 's/\\-/-/g; s/\\f[BIRP]//g' >"$tmp/env"
[ -s "$tmp/env" ] || fail "salvo.6 has no ENVIRONMENT section"
read_vars="$(grep -rhoE 'getenv\("[A-Z_]+"\)|"XDG_[A-Z]+_HOME"' "$src"/app "$src"/platform "$src"/flow \
             "$src"/cannon "$src"/targets "$src"/extras | grep -oE '[A-Z_]{2,}' | sort -u)"
[ -n "$read_vars" ] || fail "found no environment variable read by the game's code"
for v in $read_vars SALVO_SETTING_; do
  grep -qF "$v" "$tmp/env" || fail "salvo.6's ENVIRONMENT does not tell of $v"
done

# The check catches a missing option: salvo(6) with its --record entry taken out fails it.
awk '/^\.TP/ { held = $0; next } held != "" { if ($0 !~ /record/) print held ORS $0; held = ""; next } { print }' \
  "$build/salvo.6" >"$tmp/salvo.6"
grep -q 'record' "$build/salvo.6" && ! grep -q -- '-record' "$tmp/salvo.6" ||
  fail "could not take --record out of a copy of the page"
if why="$(compare "$build/salvo" "$tmp/salvo.6")"; then
  fail "a page without --record passed"
fi
grep -qF -- "--record" <<<"$why" || fail "the failure did not name --record: $why"
echo "man test: ok"
