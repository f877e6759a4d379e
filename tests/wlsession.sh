# Shared part of the real-window tests under Wayland (sourced by
# tests/wl_*.sh, never run on its own): a headless compositor of the test's
# own (sway with waybar's panel and notification area, or weston), with a
# session bus of its own and a private runtime folder, all run by an
# unprivileged user (nobody when the test runs as root), and a copy of the
# program in a folder that user can enter.
#
# After wl_init <path-to-Scrivel> <artifact-folder>:
#   WORK, PROG_DIR, PROG, DB, ELSEWHERE, ARTIFACTS   folders and files
#   as_user CMD...                 CMD as that user, in the session's environment
#   wl_start_bus                   the session bus
#   wl_start_sway SCALE            sway on a 1920x1080 output at SCALE
#   wl_start_panel                 waybar's 34-pixel panel with its tray on top
#   wl_start_weston                weston on a 1280x720 output
#   wl_hold_keyboard               a keyboard on sway's seat for the whole session
#   wl_start_program [folder]      the program (APP_PID), from ELSEWHERE unless given
#   wl_stop_program
# Everything started is stopped on exit. The helpers pass, fail, fatal,
# wait_until and the finish come from xsession.sh.

source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

ATSPI_SRC="$(dirname "${BASH_SOURCE[0]}")/xhangul_atspi.py"
WL_PIDS=()
APP_PID=
WL_USER=

wl_init() {
  EXE=${1:?usage: $0 <path-to-Scrivel> <artifact-folder>}
  ARTIFACTS=${2:?usage: $0 <path-to-Scrivel> <artifact-folder>}
  TEST_NAME=$(basename "$0" .sh)
  mkdir -p "$ARTIFACTS" || exit 1
  ARTIFACTS=$(cd "$ARTIFACTS" && pwd)
  rm -f "$ARTIFACTS/$TEST_NAME"-* # leftovers of an earlier run

  local tool
  for tool in dbus-daemon gdbus jq python3 sqlite3 convert setpriv timeout; do
    command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed (scripts/install-deps.sh installs it)"; exit 1; }
  done
  [ -n "$(find /usr/lib -path '*/platforms/libqwayland-generic.so' -print -quit 2>/dev/null)" ] ||
    { echo "FAIL: Qt's Wayland platform plugin is not installed (qt6-wayland)"; exit 1; }

  # The clone may lie in a folder the user cannot enter: everything the
  # user runs or reads is copied into WORK.
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/scrivel-wl.XXXXXX") || exit 1
  chmod 755 "$WORK"
  PROG_DIR="$WORK/program folder"
  ELSEWHERE="$WORK/elsewhere"
  mkdir -p "$PROG_DIR" "$ELSEWHERE" "$WORK/run" "$WORK/home/.config" "$WORK/logs"
  chmod 700 "$WORK/run"
  cp "$EXE" "$PROG_DIR/Scrivel" || { echo "FAIL: cannot copy $EXE"; exit 1; }
  cp "$ATSPI_SRC" "$WORK/atspi.py"
  PROG="$PROG_DIR/Scrivel"
  DB="$PROG_DIR/Scrivel.rdb"
  if [ "$(id -u)" -eq 0 ]; then
    WL_USER=65534
    chown -R "$WL_USER:$WL_USER" "$PROG_DIR" "$ELSEWHERE" "$WORK/run" "$WORK/home" "$WORK/logs"
  fi
  chmod 777 "$WORK/logs"
  trap wl_cleanup EXIT
  trap 'exit 2' INT TERM
}

# as_user CMD...: CMD as the session's user with only the session's
# variables. USER_CMD holds the command's start, for a background command
# whose process id ($!) must be the command's own.
user_cmd() {
  local envs=(PATH=/usr/local/bin:/usr/bin:/bin HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run"
    XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" LC_ALL=C.UTF-8
    DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/run/bus" NO_AT_BRIDGE=1
    QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
  [ -n "${WAYLAND_SOCKET_NAME:-}" ] && envs+=(WAYLAND_DISPLAY="$WAYLAND_SOCKET_NAME")
  [ -n "${SWAY_SOCK:-}" ] && envs+=(SWAYSOCK="$SWAY_SOCK")
  # A test's own additions (the desktop's name, ...).
  [ -n "${WL_EXTRA_ENV+set}" ] && envs+=("${WL_EXTRA_ENV[@]}")
  if [ -n "$WL_USER" ]; then
    USER_CMD=(setpriv --reuid="$WL_USER" --regid="$WL_USER" --clear-groups -- env -i "${envs[@]}")
  else
    USER_CMD=(env -i "${envs[@]}")
  fi
}
as_user() {
  user_cmd
  "${USER_CMD[@]}" "$@"
}

wl_cleanup() {
  local pid p
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  for ((p = ${#WL_PIDS[@]} - 1; p >= 0; p--)); do kill "${WL_PIDS[$p]}" 2>/dev/null; done
  sleep 0.3
  # What the bus started for the session (the accessibility bus and the
  # like) carries the session's private runtime folder.
  for pid in $(pgrep ${WL_USER:+-u "$WL_USER"} 2>/dev/null); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "XDG_RUNTIME_DIR=$WORK/run" && kill -KILL "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  local f
  for f in "$WORK"/logs/*.log; do
    [ -f "$f" ] && cp "$f" "$ARTIFACTS/${TEST_NAME}-$(basename "$f")"
  done
  rm -rf "$WORK"
}

# bus_has NAME: the name has an owner on the session bus.
bus_has() {
  as_user gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}

# wl_make_db <title> <lang> <note>: the program's collection with one record
# of that title, owned by the user who runs the program.
wl_make_db() {
  sqlite3 "$DB" "CREATE TABLE info(rec INTEGER PRIMARY KEY AUTOINCREMENT, lang TEXT, platform TEXT,
    title TEXT, summary TEXT, regday TEXT, URL TEXT, note TEXT);
    INSERT INTO info(lang, platform, title, summary, regday, URL, note)
    VALUES('$2', 'Linux', '$1', '', '2024-01-02 03:04:05', '', '$3');" || fatal "cannot make $DB"
  if [ -n "$WL_USER" ]; then chown "$WL_USER:$WL_USER" "$DB"; fi
}

wl_start_bus() {
  user_cmd
  "${USER_CMD[@]}" dbus-daemon --session --address="unix:path=$WORK/run/bus" --nofork --nopidfile \
    >"$WORK/logs/dbus.log" 2>&1 &
  WL_PIDS+=($!)
  wait_until 10 test -S "$WORK/run/bus" || fatal "the session bus did not start"
  wait_until 10 bus_has org.freedesktop.DBus || fatal "the session bus does not answer"
}

wl_socket_up() {
  local s
  for s in "$WORK"/run/wayland-[0-9]*; do
    case "$s" in *.lock) continue ;; esac
    [ -S "$s" ] && WAYLAND_SOCKET_NAME=$(basename "$s") && return 0
  done
  return 1
}

# wl_start_sway SCALE
wl_start_sway() {
  cat >"$WORK/sway.conf" <<EOF
output HEADLESS-1 resolution 1920x1080 position 0 0 scale $1
xwayland disable
default_border normal
for_window [app_id="scrivel"] floating enable
EOF
  cat >"$WORK/panel.json" <<'EOF'
{"layer": "top", "position": "top", "height": 34, "modules-right": ["tray"], "tray": {"spacing": 4}}
EOF
  user_cmd
  "${USER_CMD[@]}" env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$WORK/sway.conf" >"$WORK/logs/sway.log" 2>&1 &
  WL_PIDS+=($!)
  wait_until 15 wl_socket_up || fatal "sway did not start"
  sway_sock() {
    local s
    for s in "$WORK"/run/sway-ipc.*.sock; do [ -S "$s" ] && SWAY_SOCK=$s && return 0; done
    return 1
  }
  wait_until 10 sway_sock || fatal "sway's IPC socket did not appear"
  pass "sway runs on $WAYLAND_SOCKET_NAME at scale $1"
}

# A session without a screen has no keyboard: each wtype brings a virtual
# one and takes it away when it ends, and the focused client binds its
# keyboard only once the seat has one, so the keys of a short wtype may come
# before the client listens and be lost. A wtype that waits for the
# session's length keeps a keyboard on the seat, as a real one does.
wl_hold_keyboard() {
  user_cmd
  "${USER_CMD[@]}" wtype -s 3600000 &
  WL_PIDS+=($!)
  sleep 0.5
}

# waybar's panel, 34 pixels high on top, with its notification area.
wl_start_panel() {
  user_cmd
  "${USER_CMD[@]}" waybar -c "$WORK/panel.json" >"$WORK/logs/waybar.log" 2>&1 &
  WL_PIDS+=($!)
  wait_until 15 bus_has org.kde.StatusNotifierWatcher || fatal "waybar's tray watcher is not on the bus"
  panel_reserved() { [ "$(workspace_rect | cut -d' ' -f2)" = 34 ]; }
  wait_until 10 panel_reserved || fatal "waybar's panel does not take the top 34 pixels: $(workspace_rect)"
  pass "waybar shows a 34-pixel panel with a tray"
}

wl_start_weston() {
  user_cmd
  "${USER_CMD[@]}" weston --backend=headless-backend.so --socket=wayland-9 --width=1280 --height=720 --idle-time=0 \
    >"$WORK/logs/weston.log" 2>&1 &
  WL_PIDS+=($!)
  wait_until 15 wl_socket_up || fatal "weston did not start"
  pass "weston runs on $WAYLAND_SOCKET_NAME"
}

# The usable area of the focused workspace (jq: quicker to start than
# python on a busy machine, and these are asked many times).
workspace_rect() {
  as_user swaymsg -t get_workspaces -r 2>/dev/null |
    jq -r '.[] | select(.focused) | "\(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height)"'
}
# Sets WX WY WW WH (the whole window, title bar included, in layout
# coordinates) from sway's tree; fails while the program has no mapped
# window.
sway_window() {
  local line
  line=$(as_user swaymsg -t get_tree -r 2>/dev/null | jq -r '.. | objects | select(.app_id? == "scrivel" and .visible == true)
    | "\(.rect.x) \(.rect.y - .deco_rect.height) \(.rect.width) \(.rect.height + .deco_rect.height)"' | head -n 1)
  [ -n "$line" ] || return 1
  read -r WX WY WW WH <<<"$line"
}
sway_window_gone() { ! sway_window; }

# wl_start_program [folder]
wl_start_program() {
  local from=${1:-$ELSEWHERE}
  user_cmd
  "${USER_CMD[@]}" sh -c 'cd "$1" && QT_QPA_PLATFORM=wayland exec "$2"' _ "$from" "$PROG" >>"$WORK/logs/scrivel.log" 2>&1 &
  APP_PID=$!
}
wl_stop_program() {
  [ -n "$APP_PID" ] || return 0
  kill "$APP_PID" 2>/dev/null
  wait_until 5 app_ended || kill -KILL "$APP_PID" 2>/dev/null
  wait "$APP_PID" 2>/dev/null
  APP_PID=
}

# atspi WHAT ARGS...: the program's controls over the accessibility bus.
atspi() { as_user timeout 20 python3 "$WORK/atspi.py" "$APP_PID" "$@" 2>/dev/null; }

# The program's item among the notification area's registered items
# ("BUSNAME/PATH"): the one whose bus connection is the program's.
tray_item() {
  local item pid
  for item in $(as_user gdbus call --session --dest org.kde.StatusNotifierWatcher \
    --object-path /StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null | grep -o "[^'\"<\[ ,]*/[^'\" ,]*"); do
    pid=$(as_user gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "${item%%/*}" 2>/dev/null | sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
    [ "$pid" = "$APP_PID" ] && echo "$item" && return 0
  done
  return 1
}
tray_item_registered() { ITEM=$(tray_item) && [ -n "$ITEM" ]; }

# The main thread's context switches so far: how often it has woken.
wakeups() {
  awk '/ctxt_switches/ {n += $2} END {print n}' "/proc/$APP_PID/task/$APP_PID/status" 2>/dev/null
}

# A screenshot of sway's output, kept in the artifact folder.
sway_shot() {
  as_user grim "$WORK/logs/shot.png" && cp "$WORK/logs/shot.png" "$ARTIFACTS/${TEST_NAME}-$1.png" &&
    rm -f "$WORK/logs/shot.png"
}
