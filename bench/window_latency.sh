#!/usr/bin/env bash
# The window's input to screen over many presses: the game in a window on Xvfb (llvmpipe), a
# fresh data folder so level 1 opens, the mouse pressed on the lane through XTEST (xdotool)
# every 2.4-3.0 s, jittered so presses do not lock to the frame's phase, and the figures read
# from the game's --frame-report at the end (median and 95th percentile of the presses that
# fired a ball). The game's log of events steers the presses: after a failed attempt the next
# press is on the panel's restart button, after a cleared level on the next-level button.
# A measurement, not a test; note `uptime` with its figures.
#
#   bash bench/window_latency.sh [--presses N] [--size WxH]
#
# Defaults: 40 presses (not all fire: a ball still flying, a panel), a 540x960 window.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
presses=40 size=540x960 inside=""
while (($#)); do
  case "$1" in
    --presses) presses="${2:?--presses needs a number}"; shift 2 ;;
    --size) size="${2:?--size needs WxH}"; shift 2 ;;
    --inside) inside="${2:?}"; shift 2 ;;  # the run under Xvfb: the build folder
    -h|--help) sed -n '2,12p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "window_latency.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
if ! [[ "$presses" =~ ^[0-9]+$ ]] || ((presses < 1)); then
  echo "window_latency.sh: --presses takes a number above 0" >&2
  exit 2
fi
if ! [[ "$size" =~ ^([0-9]+)x([0-9]+)$ ]]; then
  echo "window_latency.sh: --size takes WxH" >&2
  exit 2
fi
w="${BASH_REMATCH[1]}" h="${BASH_REMATCH[2]}"

if [ -z "$inside" ]; then
  build="$(SALVO_BUILD_TARGETS=salvo bash "$here/scripts/setup.sh")"
  command -v xdotool >/dev/null || {
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
      xdotool >&2
  }
  echo "window_latency: $(uptime)"
  # A screen with room around the window, so it opens at the size asked.
  exec xvfb-run -a -s "-screen 0 $((w + 200))x$((h + 200))x24" \
    bash "${BASH_SOURCE[0]}" --presses "$presses" --size "$size" --inside "$build"
fi

data="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$data"
}
trap cleanup EXIT
SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$inside/salvo" --frame-report --data-dir "$data" \
  --size "$size" 2>"$data/report.txt" &
pid=$!
win="$(timeout 30 xdotool search --sync --onlyvisible --pid "$pid" | head -1)"
if [ -z "$win" ]; then
  echo "window_latency: the game's window did not open" >&2
  cat "$data/report.txt" >&2
  exit 1
fi
sleep 2  # the first frames, and the quality step settling

# Points on the lane above the cannon, where the next-level button also shows, and the
# panel's restart button (the canvas lays out a 1080x1920 reference).
lane_y=$((h * 70 / 100)) restart_y=$((h * 77 / 100)) x=$((w / 2))
press() {
  xdotool mousemove --window "$win" "$x" "$1" mousedown 1 sleep 0.04 mouseup 1
}
events=0
since() {  # events logged since the last look: their names
  local all
  all="$(wc -l <"$data/events.jsonl" 2>/dev/null || echo 0)"
  if ((all > events)); then tail -n +"$((events + 1))" "$data/events.jsonl" | head -n "$((all - events))" |
    sed -n 's/^{"name":"\([A-Z]*\)".*/\1/p'; fi
  events="$all"
}
# A ball takes about 1.7 s to land on the first level: presses 2.4-3.0 s apart find the cannon
# armed, and none falls while a ball flies (which would clear its breaks).
gap() { sleep "$(awk -v r="$RANDOM" 'BEGIN { printf "%.3f", 2.4 + 0.6 * r / 32767 }')"; }
y="$lane_y"
for ((i = 0; i < presses; i++)); do
  press "$y"
  y="$lane_y"
  gap
  happened="$(since)"
  if grep -q LEVELFAILED <<<"$happened"; then y="$restart_y"; fi
  if grep -q LEVELFINISHED <<<"$happened"; then
    sleep 2  # the finishing animation before the button
  fi
done
kill -TERM "$pid"  # SDL turns it into a quit: the report is printed at close
wait "$pid" || true
pid=""
grep '^salvo:' "$data/report.txt" || {
  echo "window_latency: no frame report" >&2
  cat "$data/report.txt" >&2
  exit 1
}
fired="$(sed -n 's/.*percentile [0-9.]* ms, \([0-9]*\) presses.*/\1/p' "$data/report.txt")"
echo "window_latency: $presses presses, ${fired:-0} fired a ball; events:" \
  "$(sed -n 's/^{"name":"\([A-Z]*\)".*/\1/p' "$data/events.jsonl" | sort | uniq -c | tr -s ' \n' ' ')"
