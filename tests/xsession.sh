# Shared part of the real-window tests (sourced by tests/xwin_*.sh, never run
# on its own): an X session of the test's own with Xvfb, the openbox window
# manager and the trayer notification area, a copy of the program in a
# folder whose path holds a blank, and helpers that poll with time limits.
#
# After xs_init <path-to-Scrivel> <artifact-folder>:
#   WORK, PROG_DIR, PROG, DB, ELSEWHERE, ARTIFACTS   folders and files
#   xs_start_session                                 Xvfb, openbox, trayer
#   XS_SCREEN (set before xs_start_session)          the screen's size, 1280x1024 unless set
#   xs_start_program                                 the program, from ELSEWHERE
# Everything started is stopped on exit.

CAPTION='스크리벨 (개발정보 DB 구축) - Ver1.0 prerelease'
CAPTION_RE='^스크리벨 \(개발정보 DB 구축\) - Ver1\.0 prerelease$'

XVFB_PID= OPENBOX_PID= TRAYER_PID= APP_PID=
FAILED=0

pass() { echo "PASS: $*"; }
fail() {
  echo "FAIL: $*"
  FAILED=1
}
# A failed step that later steps depend on ends the test, with a picture.
fatal() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && import -window root "$ARTIFACTS/${TEST_NAME}-failure.png" 2>/dev/null
  exit 1
}
# The last line of a test script.
xs_finish() {
  if [ "$FAILED" -ne 0 ]; then
    echo "FAIL: $TEST_NAME"
    exit 1
  fi
  echo "PASS: $TEST_NAME"
  exit 0
}

# wait_until <seconds> <command...>: polls every 0.1 s.
wait_until() {
  local limit=$(( $1 * 10 )) i=0
  shift
  while ! "$@"; do
    i=$((i + 1))
    [ "$i" -ge "$limit" ] && return 1
    sleep 0.1
  done
  return 0
}

map_state() { xwininfo -id "$1" 2>/dev/null | awk -F': *' '/Map State/ {print $2}'; }
is_viewable() { [ "$(map_state "$1")" = IsViewable ]; }
is_unmapped() { [ "$(map_state "$1")" = IsUnMapped ]; }
app_running() { [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; }
app_ended() { ! app_running; }

# Sets GX GY GW GH to the absolute geometry of a window.
geometry() {
  local info
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  GX=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  GY=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  GW=$(awk '/^ *Width:/ {print $2}' <<<"$info")
  GH=$(awk '/^ *Height:/ {print $2}' <<<"$info")
  [ -n "$GX" ] && [ -n "$GY" ] && [ -n "$GW" ] && [ -n "$GH" ]
}

# A shown window has its contents drawn: a mapped frame around an undrawn
# (black) client is no window the user can work with.
is_painted() {
  local mean
  mean=$(import -window "$1" png:- 2>/dev/null | convert - -format '%[fx:mean]' info: 2>/dev/null)
  [ -n "$mean" ] && awk -v m="$mean" 'BEGIN { exit !(m > 0.3) }'
}
is_shown() { is_viewable "$1" && is_painted "$1"; }

xs_init() {
  EXE=${1:?usage: $0 <path-to-Scrivel> <artifact-folder>}
  ARTIFACTS=${2:?usage: $0 <path-to-Scrivel> <artifact-folder>}
  # The test build of the program, which logs its message boxes (optional).
  TEST_EXE=${3:-}
  TEST_NAME=$(basename "$0" .sh)
  mkdir -p "$ARTIFACTS" || exit 1
  ARTIFACTS=$(cd "$ARTIFACTS" && pwd)
  rm -f "$ARTIFACTS/$TEST_NAME"-* # leftovers of an earlier run

  local tool
  for tool in Xvfb openbox trayer xdotool xwininfo xdpyinfo xprop import convert sqlite3 od timeout; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "FAIL: $tool is not installed (scripts/install-deps.sh installs it)"
      exit 1
    fi
  done

  WORK=$(mktemp -d "${TMPDIR:-/tmp}/scrivel-xwin.XXXXXX") || exit 1
  PROG_DIR="$WORK/program folder"
  ELSEWHERE="$WORK/elsewhere"
  mkdir -p "$PROG_DIR" "$ELSEWHERE" "$WORK/run" "$WORK/home/.config"
  chmod 700 "$WORK/run"
  cp "$EXE" "$PROG_DIR/Scrivel" || { echo "FAIL: cannot copy $EXE"; exit 1; }
  PROG="$PROG_DIR/Scrivel"
  DB="$PROG_DIR/Scrivel.rdb"

  # Nothing of the caller's desktop session may leak in.
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
  unset QT_QPA_PLATFORM QT_IM_MODULE XMODIFIERS GTK_IM_MODULE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS
  unset SCRIVEL_TEST_MESSAGE_LOG
  export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_RUNTIME_DIR="$WORK/run"
  export QT_QPA_PLATFORM=xcb QT_AUTO_SCREEN_SCALE_FACTOR=0
  # The caption is matched as UTF-8 text, whatever locale the caller has.
  export LC_ALL=C.UTF-8

  trap xs_cleanup EXIT
  trap 'exit 2' INT TERM
}

xs_cleanup() {
  local pid
  for pid in "$APP_PID" "$TRAYER_PID" "$OPENBOX_PID" "$XVFB_PID"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  # Whatever else the test left running in the background (a bus, a
  # terminal, a browser) ends too, so the wait below cannot hang on it.
  local others
  others=$(jobs -p)
  [ -n "$others" ] && kill $others 2>/dev/null
  sleep 0.2
  for pid in "$APP_PID" "$TRAYER_PID" "$OPENBOX_PID" "$XVFB_PID"; do
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  local f
  for f in "$WORK"/*.log; do
    [ -f "$f" ] && cp "$f" "$ARTIFACTS/${TEST_NAME}-$(basename "$f")"
  done
  rm -rf "$WORK"
}

# A session bus of the test's own (BUS_PID), exported to what the test
# starts next; xs_cleanup ends it with the rest.
xs_start_bus() {
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$WORK/bus" --print-address=3 \
    3>"$WORK/bus.address" >"$WORK/dbus.log" 2>&1 &
  BUS_PID=$!
  wait_until 10 test -s "$WORK/bus.address" || fatal "the D-Bus session bus did not start"
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$WORK/bus.address")
  export DBUS_SESSION_BUS_ADDRESS
}

xs_start_session() {
  # Xvfb picks a free display itself and writes its number once it
  # accepts connections. Without -noreset the server resets whenever its
  # last client leaves, and a client connecting just then is turned away.
  : "${XS_SCREEN:=1280x1024}"
  Xvfb -displayfd 3 -screen 0 "${XS_SCREEN}x24" -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  display_known() { [ -s "$WORK/display" ] && grep -q '^[0-9][0-9]*$' "$WORK/display"; }
  wait_until 15 display_known || fatal "Xvfb did not start"
  export DISPLAY=":$(cat "$WORK/display")"
  our_screen() { xdpyinfo 2>/dev/null | grep -q "dimensions: *$XS_SCREEN pixels"; }
  wait_until 10 our_screen || fatal "Xvfb on $DISPLAY does not answer"
  pass "Xvfb runs on $DISPLAY"

  openbox >"$WORK/openbox.log" 2>&1 &
  OPENBOX_PID=$!
  wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_until 15 wm_up || fatal "openbox did not start"
  pass "openbox manages the screen"

  trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 28 \
    --SetDockType true --transparent false >"$WORK/trayer.log" 2>&1 &
  TRAYER_PID=$!
  PANEL=
  panel_up() {
    local w
    for w in $(xdotool search --class trayer 2>/dev/null); do
      if is_viewable "$w" && geometry "$w" && [ "$GW" -ge 50 ]; then
        PANEL=$w
        return 0
      fi
    done
    return 1
  }
  wait_until 15 panel_up || fatal "trayer did not show its panel"
  pass "trayer offers a notification area"
}

# xs_start_program [folder]: starts the program plainly from ELSEWHERE (as an
# automatic start would) or from the given folder, and waits for its window
# (WIN) to be shown.
xs_start_program() {
  local from=${1:-$ELSEWHERE}
  (
    cd "$from" || exit 1
    "$PROG" >"$WORK/scrivel.log" 2>&1 &
    echo $! >"$WORK/app.pid"
    wait $!
    echo $? >"$WORK/app.rc"
  ) &
  app_pid_known() { [ -s "$WORK/app.pid" ]; }
  wait_until 10 app_pid_known || fatal "the program did not start"
  APP_PID=$(cat "$WORK/app.pid")

  WIN=
  main_window_viewable() {
    local w
    for w in $(xdotool search --name "$CAPTION_RE" 2>/dev/null); do
      if is_viewable "$w"; then
        WIN=$w
        return 0
      fi
    done
    return 1
  }
  wait_until 20 main_window_viewable || fatal "no viewable window with the caption \"$CAPTION\""
}

# The program's exit code once it has ended (empty while it runs).
app_exit_code() {
  wait_until 5 test -s "$WORK/app.rc" && cat "$WORK/app.rc"
}

# Sets ICON_X ICON_Y to the centre of the program's icon in the tray.
icon_embedded() {
  local line
  line=$(xwininfo -id "$PANEL" -tree 2>/dev/null | grep '("Scrivel" "Scrivel")' | head -n 1)
  [[ $line =~ ([0-9]+)x([0-9]+)[-+][0-9-]+[-+][0-9-]+\ +\+([0-9-]+)\+([0-9-]+) ]] || return 1
  [ "${BASH_REMATCH[1]}" -ge 8 ] || return 1
  ICON_X=$(( BASH_REMATCH[3] + BASH_REMATCH[1] / 2 ))
  ICON_Y=$(( BASH_REMATCH[4] + BASH_REMATCH[2] / 2 ))
}
icon_gone() { ! xwininfo -id "$PANEL" -tree 2>/dev/null | grep -q '("Scrivel" "Scrivel")'; }

double_click_icon() { xdotool mousemove "$ICON_X" "$ICON_Y" click --repeat 2 --delay 120 1; }

visible_windows() { xdotool search --onlyvisible --class Scrivel 2>/dev/null; }

# The tray menu: a small window of the program, new since the right-click,
# above the icon.
menu_shown() {
  local w
  for w in $(visible_windows); do
    [ "$w" = "$WIN" ] && continue
    grep -qx "$w" <<<"$WINDOWS_BEFORE" && continue
    geometry "$w" || continue
    if [ "$GH" -ge 30 ] && [ "$GH" -le 200 ] && [ "$GY" -lt "$ICON_Y" ]; then
      MENU=$w
      MX=$GX MY=$GY MW=$GW MH=$GH
      return 0
    fi
  done
  return 1
}
menu_gone() { ! is_viewable "$MENU"; }

# choose_from_tray_menu top|bottom: "화면 보기" is the top item, "종료" the
# bottom one, with a separator between them.
choose_from_tray_menu() {
  WINDOWS_BEFORE=$(visible_windows)
  MENU=
  xdotool mousemove "$ICON_X" "$ICON_Y" click 3
  wait_until 5 menu_shown || return 1
  local y
  if [ "$1" = top ]; then y=$(( MY + MH / 4 )); else y=$(( MY + MH * 3 / 4 + 1 )); fi
  xdotool mousemove $(( MX + MW / 2 )) "$y"
  sleep 0.2
  xdotool click 1
  wait_until 3 menu_gone
  return 0
}

window_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$WIN" ]; }

# A close request through the window manager (openbox closes the active
# window on Alt+F4).
close_request() {
  if ! wait_until 2 window_focused; then
    xdotool windowactivate "$WIN" 2>/dev/null
    wait_until 3 window_focused
  fi
  xdotool key --clearmodifiers alt+F4
}
