#!/usr/bin/env bash
# Pictures of the options dialog and the help window in real X windows.
# Starts its own Xvfb (and openbox when present) on a free display, lets
# each test program show its window (SCRIVEL_SHOT_DIR) and saves
#   <dir>/shot-option.png, <dir>/shot-sync-setup.png, <dir>/shot-help.png  (whole screen, with frames)
#   <dir>/grab-option.png, <dir>/grab-sync-setup.png, <dir>/grab-help.png  (the client area alone)
#   <dir>/dark-{main,option,help}.png            (under a dark palette)
# Usage: bash tests/shots.sh [build/bin] [dir]   (defaults: build/bin, /tmp)
# SCRIVEL_SHOT_SCREEN=1366x768 picks another screen size.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${1:-$ROOT/build/bin}"
OUT="${2:-/tmp}"
DISPLAY_NO=77
while [ -e "/tmp/.X11-unix/X$DISPLAY_NO" ]; do DISPLAY_NO=$((DISPLAY_NO + 1)); done

Xvfb ":$DISPLAY_NO" -screen 0 "${SCRIVEL_SHOT_SCREEN:-1280x1024}x24" -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
WM=""
cleanup() {
  [ -n "$WM" ] && kill "$WM" 2>/dev/null || true
  kill "$XVFB" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$DISPLAY_NO"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  WM=$!
  sleep 1
fi

mkdir -p "$OUT"
export SCRIVEL_SHOT_DIR="$OUT" QT_QPA_PLATFORM=xcb
"$BIN/tst_option"
"$BIN/tst_help"
# the three windows under a dark palette: dark-*.png and dark-screen-*.png
"$BIN/tst_darkpalette"
ls -l "$OUT"/shot-option.png "$OUT"/shot-sync-setup.png "$OUT"/shot-help.png
